import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The dashboard's preferences follow the server; this browser's own ones move there once.
describe('syncPreferences', () => {
  let server: Record<string, unknown> | null;
  let posts: { path: string; body: unknown }[];
  let local: Map<string, string>;

  const RULES = {
    rules: [{ category: ['Work', 'Writing'], regex: 'ghostwriter', ignore_case: true }],
  };

  async function load() {
    vi.resetModules();
    const prefs = await import('../../src/server_preferences');
    const categories = await import('../../src/categories');
    const settings = await import('../../src/settings');
    await prefs.syncPreferences();
    return { prefs, categories, settings };
  }

  beforeEach(() => {
    server = {};
    posts = [];
    local = new Map();
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => local.get(k) ?? null,
      setItem: (k: string, v: string) => void local.set(k, v),
      removeItem: (k: string) => void local.delete(k),
    });
    vi.stubGlobal(
      'fetch',
      vi.fn(async (path: string, init?: RequestInit) => {
        if (init?.method === 'POST') {
          posts.push({ path, body: JSON.parse(String(init.body)) });
          return new Response('{}', { status: 200 });
        }
        if (server === null) throw new TypeError('Failed to fetch');
        return new Response(JSON.stringify(server), { status: 200 });
      }),
    );
  });

  afterEach(() => vi.unstubAllGlobals());

  it('moves this browser’s rules to a server that has none, once, and says so', async () => {
    local.set('hl.categories', JSON.stringify(RULES));
    const { prefs, categories } = await load();
    expect(categories.rulesStore.get()[0].regex).toBe('ghostwriter');
    expect(posts).toEqual([{ path: '/api/0/settings/dashboard.categories', body: RULES }]);
    expect(prefs.noticeStore.get()).toMatch(/^Moved your category rules from this browser/);
  });

  it('takes the server’s values over this browser’s, and moves nothing', async () => {
    local.set('hl.categories', JSON.stringify({ rules: [] }));
    server = { 'dashboard.categories': RULES, 'dashboard.preferences': { dayStartHour: 5 } };
    const { prefs, categories, settings } = await load();
    expect(categories.rulesStore.get().map((r) => r.regex)).toEqual(['ghostwriter']);
    expect(settings.settingsStore.get().dayStartHour).toBe(5);
    expect(JSON.parse(local.get('hl.categories')!)[0].regex).toBe('ghostwriter'); // the copy follows
    expect(posts).toEqual([]);
    expect(prefs.noticeStore.get()).toBeNull();
  });

  it('reads a null on the server as the defaults', async () => {
    local.set('hl.settings', JSON.stringify({ dayStartHour: 7 }));
    server = { 'dashboard.preferences': null };
    const { settings } = await load();
    expect(settings.settingsStore.get()).toEqual(settings.DEFAULT_SETTINGS);
    expect(posts).toEqual([]);
  });

  it('keeps this browser’s copy when the server cannot be reached', async () => {
    local.set('hl.settings', JSON.stringify({ dayStartHour: 7 }));
    server = null;
    const { prefs, settings } = await load();
    expect(settings.settingsStore.get().dayStartHour).toBe(7);
    expect(posts).toEqual([]);
    expect(prefs.noticeStore.get()).toBeNull();
  });

  it('saves every later change on the server', async () => {
    const { settings } = await load();
    settings.updateSettings({ theme: 'dark' });
    await Promise.resolve();
    expect(posts).toHaveLength(1);
    expect(posts[0].path).toBe('/api/0/settings/dashboard.preferences');
    expect((posts[0].body as { theme: string }).theme).toBe('dark');
  });
});

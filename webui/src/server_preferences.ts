// The dashboard's preferences live on the server (/api/0/settings), so that every browser and
// profile sees the same category rules, day start and theme. This browser's storage keeps a copy
// for the first paint and for when the server cannot be reached. On the first load against a
// server that has none of them yet, the ones saved in this browser are moved to the server once,
// and the page says so. A null on the server stands for the defaults (a reset).

import { api } from './api';
import { DEFAULT_RULES, parseRulesDocument, rulesDocument, rulesStore } from './categories';
import { DEFAULT_SETTINGS, readSettings, settingsStore } from './settings';
import { hasStored, type Store } from './store';

/** The server's setting keys. */
export const RULES_KEY = 'dashboard.categories';
export const PREFERENCES_KEY = 'dashboard.preferences';

interface Synced<T> {
  serverKey: string;
  label: string; // what the notice calls it
  store: Store<T> & { key: string };
  toServer: (value: T) => unknown;
  fromServer: (raw: unknown) => T; // throws for a value it cannot read
  defaults: T; // what a null on the server stands for (a reset)
}

/** What the page tells the user after the first load (null: nothing to say). */
export const noticeStore = (() => {
  let value: string | null = null;
  const listeners = new Set<(v: string | null) => void>();
  return {
    get: () => value,
    set(v: string | null) {
      value = v;
      listeners.forEach((fn) => fn(v));
    },
    subscribe(fn: (v: string | null) => void) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  } satisfies Store<string | null>;
})();

function save(key: string, value: unknown): void {
  api.setSetting(key, value).catch((e) => console.warn(`Could not save ${key} on the server`, e));
}

/** The notice for preferences moved from this browser to the server. */
export function movedNotice(labels: string[]): string | null {
  if (labels.length === 0) return null;
  return `Moved your ${labels.join(' and ')} from this browser to the server: every browser now uses them.`;
}

function syncOne<T>(s: Synced<T>, server: Record<string, unknown> | null, moved: string[]): void {
  if (server && s.serverKey in server) {
    try {
      const raw = server[s.serverKey];
      s.store.set(raw === null ? s.defaults : s.fromServer(raw));
    } catch (e) {
      console.warn(`Preferences: the server's ${s.serverKey} cannot be read`, e);
    }
  } else if (server && hasStored(s.store.key)) {
    save(s.serverKey, s.toServer(s.store.get()));
    moved.push(s.label);
  }
  s.store.subscribe((value) => save(s.serverKey, s.toServer(value)));
}

/** Reads the preferences from the server into the stores (moving this browser's own ones there
 * when the server has none yet), then saves every later change on the server. Resolves when done
 * or when the server cannot be reached (the browser's copy then stays in force); never rejects. */
export async function syncPreferences(): Promise<void> {
  let server: Record<string, unknown> | null = null;
  try {
    server = await api.settings();
  } catch (e) {
    console.warn('Preferences: the server cannot be reached; using this browser’s copy', e);
  }
  const moved: string[] = [];
  syncOne(
    {
      serverKey: RULES_KEY,
      label: 'category rules',
      store: rulesStore,
      toServer: rulesDocument,
      fromServer: parseRulesDocument,
      defaults: DEFAULT_RULES,
    },
    server,
    moved,
  );
  syncOne(
    {
      serverKey: PREFERENCES_KEY,
      label: 'preferences (theme, day start)',
      store: settingsStore,
      toServer: (v) => v,
      fromServer: readSettings,
      defaults: DEFAULT_SETTINGS,
    },
    server,
    moved,
  );
  noticeStore.set(movedNotice(moved));
}

// The person's choices, kept in extension storage under one key and read in one place by the
// background worker before anything leaves the browser. The options page writes them; the
// worker and the popup read them.

export type IncognitoMode = 'skip' | 'domain';

export interface Settings {
  /** The server's address without a trailing slash, e.g. "http://127.0.0.1:5600". */
  serverUrl: string;
  incognito: IncognitoMode;
  /** Host names as the person typed them; see `normaliseDomain`. */
  excluded: string[];
  /** Paused until this time (ms since the epoch), `PAUSED_FOREVER`, or 0 when recording. */
  pausedUntil: number;
}

export const SETTINGS_KEY = 'settings';
export const DEFAULT_SERVER_URL = 'http://127.0.0.1:5600';
export const PAUSED_FOREVER = Number.MAX_SAFE_INTEGER;

export const DEFAULT_SETTINGS: Settings = {
  serverUrl: DEFAULT_SERVER_URL,
  incognito: 'skip',
  excluded: [],
  pausedUntil: 0,
};

/** Settings from whatever storage holds, with defaults for missing or malformed members. */
export function readSettings(stored: unknown): Settings {
  const s = (typeof stored === 'object' && stored !== null ? stored : {}) as Partial<Settings>;
  const url = typeof s.serverUrl === 'string' ? normaliseServerUrl(s.serverUrl) : null;
  return {
    serverUrl: url ?? DEFAULT_SERVER_URL,
    incognito: s.incognito === 'domain' ? 'domain' : 'skip',
    excluded: Array.isArray(s.excluded)
      ? s.excluded.filter((d): d is string => typeof d === 'string')
      : [],
    pausedUntil: typeof s.pausedUntil === 'number' && s.pausedUntil > 0 ? s.pausedUntil : 0,
  };
}

/** "http(s)://host[:port][/path]" without query, fragment, credentials or trailing slash;
 * null for anything else. A missing scheme means http. */
export function normaliseServerUrl(text: string): string | null {
  let t = text.trim();
  if (t === '') return null;
  if (!/^[a-z][a-z0-9+.-]*:\/\//i.test(t)) t = `http://${t}`;
  let u: URL;
  try {
    u = new URL(t);
  } catch {
    return null;
  }
  if ((u.protocol !== 'http:' && u.protocol !== 'https:') || u.username || u.password) return null;
  if (u.search || u.hash) return null;
  return `${u.protocol}//${u.host}${u.pathname.replace(/\/+$/, '')}`;
}

export function isPaused(s: Settings, now: number): boolean {
  return s.pausedUntil > now;
}

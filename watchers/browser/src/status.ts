// What the watcher last learned about the server, kept in storage for the popup and the
// options page to show.

export const STATUS_KEY = 'server';

export interface ServerStatus {
  /** The address this status is about. */
  url: string;
  state: 'unknown' | 'connected' | 'unreachable' | 'refused';
  version?: string;
  hostname?: string;
  bucket?: string;
  message?: string;
  /** When it was learned (ms since the epoch). */
  at: number;
}

export function readStatus(stored: unknown, url: string): ServerStatus {
  const s = stored as Partial<ServerStatus> | undefined;
  if (!s || typeof s !== 'object' || s.url !== url || typeof s.state !== 'string') {
    return { url, state: 'unknown', at: 0 };
  }
  return s as ServerStatus;
}

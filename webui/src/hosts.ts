// Sorts the server's buckets by host and kind, the way the Activity view reads them.

import type { BucketInfo } from './api';
import type { HostBuckets } from './query';

export const WINDOW_TYPE = 'currentwindow';
export const AFK_TYPE = 'afkstatus';

export function isWebType(type: string): boolean {
  return type === 'web.tab.current' || type.startsWith('web.');
}

function newest(b: BucketInfo): number {
  const t = Date.parse(b.last_updated ?? '');
  return Number.isNaN(t) ? 0 : t;
}

/** Every host that has at least one window bucket, most recently active first. Browser buckets
 * belong to the host they name; when that host has no window bucket and there is only one
 * host, they belong to that one. */
export function hostsOf(buckets: Record<string, BucketInfo>): HostBuckets[] {
  const list = Object.values(buckets).sort((a, b) => a.id.localeCompare(b.id));
  const byHost = new Map<string, HostBuckets & { last: number }>();
  const get = (host: string) => {
    let h = byHost.get(host);
    if (!h) {
      h = { host, window: [], afk: [], web: [], last: 0 };
      byHost.set(host, h);
    }
    return h;
  };
  for (const b of list) {
    if (b.type === WINDOW_TYPE) {
      const h = get(b.hostname || 'unknown');
      h.window.push(b.id);
      h.last = Math.max(h.last, newest(b));
    }
  }
  for (const b of list) {
    const host = b.hostname || 'unknown';
    if (b.type === AFK_TYPE && byHost.has(host)) byHost.get(host)!.afk.push(b.id);
    if (isWebType(b.type)) {
      if (byHost.has(host)) byHost.get(host)!.web.push(b.id);
      else if (byHost.size === 1) [...byHost.values()][0].web.push(b.id);
    }
  }
  return [...byHost.values()]
    .sort((a, b) => b.last - a.last || a.host.localeCompare(b.host))
    .map(({ host, window, afk, web }) => ({ host, window, afk, web }));
}

/** An instant inside the newest event of the buckets `ids` (just before its end), or null when
 * they hold no event. */
export function newestOf(buckets: Record<string, BucketInfo>, ids: string[]): Date | null {
  const t = Math.max(0, ...ids.map((id) => (buckets[id] ? newest(buckets[id]) : 0)));
  return t > 0 ? new Date(t - 1) : null;
}

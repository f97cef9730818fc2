// The values the watcher reports and keeps: what one heartbeat says about the active tab, and a
// heartbeat waiting to be sent. Times are whole milliseconds since the Unix epoch; seconds appear
// only in what goes to the server.

/** The data of one heartbeat, in the order the server stores them. */
export interface TabData {
  url: string;
  title: string;
  audible: boolean;
  incognito: boolean;
  tabCount: number;
}

/** A heartbeat: `data` seen from `start` for `duration` ms. The server merges it into the
 * bucket's last event when the data are equal and `start` lies at most `pulsetime` seconds after
 * that event's end. */
export interface Beat {
  start: number;
  duration: number;
  data: TabData;
  pulsetime: number;
}

export const BUCKET_TYPE = 'web.tab.current';
export const CLIENT = 'hl-watch-web';

/** The bucket of this browser on the server's host. */
export function bucketId(browser: string, hostname: string): string {
  return `hl-watcher-web-${browser}_${hostname}`;
}

export function sameData(a: TabData, b: TabData): boolean {
  return (
    a.url === b.url &&
    a.title === b.title &&
    a.audible === b.audible &&
    a.incognito === b.incognito &&
    a.tabCount === b.tabCount
  );
}

/** `next` merged into `last` the way the server merges a heartbeat, or null when the server
 * would keep them apart (different data, or `next` outside the pulse window). */
export function mergeBeats(last: Beat, next: Beat): Beat | null {
  if (!sameData(last.data, next.data)) return null;
  const windowEnd = last.start + last.duration + Math.round(next.pulsetime * 1000);
  if (next.start < last.start || next.start > windowEnd) return null;
  const duration = Math.max(last.duration, next.start - last.start + next.duration);
  return { ...last, duration };
}

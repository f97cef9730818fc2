// How the dashboard writes durations, counts, points in time and sizes. Everything is shown in
// the browser's local time zone, and numbers with the browser's own separators ("3,168,114" in
// English, "3.168.114" in German).

const counts = new Map<string, Intl.NumberFormat>();

/** A whole number with the thousands separators of `locale` (by default the browser's). */
export function formatCount(n: number, locale?: string): string {
  const key = locale ?? '';
  let f = counts.get(key);
  if (!f) counts.set(key, (f = new Intl.NumberFormat(locale, { maximumFractionDigits: 0 })));
  return f.format(n);
}

/** "1 event", "3,168,114 events". */
export function formatEvents(n: number, locale?: string): string {
  return `${formatCount(n, locale)} event${n === 1 ? '' : 's'}`;
}

/** Writes a number of seconds the way people read time spent: "42s", "5m 30s", "45m",
 * "2h 05m", "2,453h 57m" (hours with the separators of `locale`, by default the browser's).
 * Under ten minutes seconds still matter; above that the value is rounded to the minute.
 * Negative or non-finite input gives "0s". */
export function formatDuration(seconds: number, locale?: string): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return '0s';
  const total = Math.round(seconds);
  if (total < 60) return `${total}s`;
  if (total < 600) {
    const m = Math.floor(total / 60);
    const s = total % 60;
    return s === 0 ? `${m}m` : `${m}m ${String(s).padStart(2, '0')}s`;
  }
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return `${formatCount(h, locale)}h ${String(m).padStart(2, '0')}m`;
}

/** Shorter form for chart axes: "3h", "45m", "2h 30m" without padding of seconds. */
export function formatDurationShort(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return '0';
  const minutes = Math.round(seconds / 60);
  if (minutes < 1) return `${Math.round(seconds)}s`;
  if (minutes < 60) return `${minutes}m`;
  const h = formatCount(Math.floor(minutes / 60));
  const m = minutes % 60;
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** Local wall-clock time of day, "09:05" or with seconds "09:05:07". */
export function formatClock(d: Date, withSeconds = false): string {
  const base = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  return withSeconds ? `${base}:${pad2(d.getSeconds())}` : base;
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

export function monthName(month: number): string {
  return MONTHS[month] ?? '';
}

/** "Mon 5 Feb 2024" in local time. */
export function formatDate(d: Date): string {
  return `${WEEKDAYS[d.getDay()]} ${d.getDate()} ${MONTHS[d.getMonth()].slice(0, 3)} ${d.getFullYear()}`;
}

/** "2024-02-05 09:05:07" in local time. */
export function formatDateTime(d: Date): string {
  return `${localDateKey(d)} ${formatClock(d, true)}`;
}

/** "2024-02-05": the local calendar date, also used as the date in URLs. */
export function localDateKey(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** A point in time from the server (ISO text) in local time, or the text itself when it does
 * not parse. */
export function formatServerTime(iso: string | undefined | null): string {
  if (!iso) return '—';
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : formatDateTime(d);
}

/** "How long ago" for listings: "just now", "5 min ago", "3 h ago", "2 days ago". */
export function formatAgo(then: Date, now: Date): string {
  const s = (now.getTime() - then.getTime()) / 1000;
  if (s < 60) return 'just now';
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86400) return `${Math.floor(s / 3600)} h ago`;
  const days = Math.floor(s / 86400);
  return days === 1 ? '1 day ago' : `${days} days ago`;
}

/** Byte counts: "512 B", "12.3 kB", "1.4 MB", "2.1 GB". */
export function formatBytes(n: number): string {
  if (n < 1000) return `${n} B`;
  if (n < 1e6) return `${(n / 1e3).toFixed(1)} kB`;
  if (n < 1e9) return `${(n / 1e6).toFixed(1)} MB`;
  return `${(n / 1e9).toFixed(1)} GB`;
}

/** Share of a total as "42%" ("<1%" for small non-zero shares). */
export function formatShare(part: number, total: number): string {
  if (total <= 0 || part <= 0) return '0%';
  const p = (part / total) * 100;
  return p < 1 ? '<1%' : `${Math.round(p)}%`;
}

// Named moments of the page's first load (performance marks), read by the benchmark and
// visible in the browser's performance tools. Each name is marked once per page: later
// reloads of the figures do not move it.

export type MarkName =
  | 'hl:activity-queries-sent'
  | 'hl:activity-answered'
  | 'hl:chart-lib-ready'
  | 'hl:activity-drawn'
  | 'hl:timeline-events-read'
  | 'hl:timeline-drawn';

export function markOnce(name: MarkName): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  if (performance.getEntriesByName(name, 'mark').length === 0) performance.mark(name);
}

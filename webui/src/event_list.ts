// Query answers that are lists of events.

import type { ServerEvent } from './api';

/** Whether a result is a list of events (shown as a table). */
export function isEventList(v: unknown): v is ServerEvent[] {
  return (
    Array.isArray(v) &&
    v.length > 0 &&
    v.every(
      (e) =>
        e &&
        typeof e === 'object' &&
        typeof (e as ServerEvent).timestamp === 'string' &&
        typeof (e as ServerEvent).duration === 'number' &&
        typeof (e as ServerEvent).data === 'object',
    )
  );
}

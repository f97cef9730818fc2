// A table of events: start, duration and data, with the event id first when asked for. The
// Buckets view shows a bucket's stored events with it, the Query view a query's answer.

import type { ServerEvent } from '../api';
import { formatDateTime, formatDuration } from '../format';

export function EventTable({
  events,
  showId = false,
  testId,
}: {
  events: ServerEvent[];
  /** Adds a first column with the event's id (empty for events without one). */
  showId?: boolean;
  testId: string;
}) {
  return (
    <div class="table-wrap">
      <table class="data" data-testid={testId}>
        <thead>
          <tr>
            {showId && <th>Id</th>}
            <th>Start</th>
            <th class="num">Duration</th>
            <th>Data</th>
          </tr>
        </thead>
        <tbody>
          {events.map((e, i) => (
            <tr key={`${e.id ?? ''}-${i}`}>
              {showId && <td class="num">{e.id ?? ''}</td>}
              <td title={e.timestamp}>{formatDateTime(new Date(e.timestamp))}</td>
              <td class="num" title={`${e.duration} s`}>
                {formatDuration(e.duration)}
              </td>
              <td class="data-cell">{JSON.stringify(e.data)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

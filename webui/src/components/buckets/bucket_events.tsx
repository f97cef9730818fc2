// One bucket's events, newest first, a page at a time, with the number of events it holds.

import { useEffect, useRef, useState } from 'preact/hooks';
import { api, type BucketInfo } from '../../api';
import { formatCount, formatEvents } from '../../format';
import { EventTable } from '../event_table';
import { AsyncContent, Empty } from '../states';
import { useAsync } from '../useAsync';

export const PAGE_SIZE = 50;

export function BucketEvents({ bucket }: { bucket: BucketInfo }) {
  const [page, setPage] = useState(0);
  const count = useAsync((s) => api.eventCount(bucket.id, {}, s), [bucket.id]);
  // The interface pages newest first by limit only: a page is the tail of the first
  // (page + 1) * PAGE_SIZE events.
  const events = useAsync(
    (s) => api.events(bucket.id, { limit: (page + 1) * PAGE_SIZE }, s),
    [bucket.id, page],
  );
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => ref.current?.scrollIntoView({ block: 'nearest' }), []);

  const n = typeof count.data === 'number' ? count.data : null;
  const pages = n === null ? null : Math.max(1, Math.ceil(n / PAGE_SIZE));
  const rows = events.data ? events.data.slice(page * PAGE_SIZE) : [];

  return (
    <div
      class="panel"
      style={{ marginTop: '16px' }}
      ref={ref}
      data-testid="bucket-events"
      data-count={n ?? ''}
    >
      <div class="toolbar" style={{ marginBottom: '8px' }}>
        <h2 style={{ margin: 0 }}>
          Events of <code>{bucket.id}</code>
        </h2>
        <span class="muted" data-testid="event-count">
          {n === null ? '' : formatEvents(n)}
        </span>
        <span class="spacer" />
        <div class="row" role="group" aria-label="Pages">
          <button type="button" disabled={page === 0} onClick={() => setPage(page - 1)}>
            ‹ Newer
          </button>
          <span class="small">
            Page {formatCount(page + 1)}
            {pages !== null && ` of ${formatCount(pages)}`}
          </span>
          <button
            type="button"
            disabled={pages !== null ? page + 1 >= pages : rows.length < PAGE_SIZE}
            onClick={() => setPage(page + 1)}
          >
            Older ›
          </button>
        </div>
      </div>
      <AsyncContent
        state={events}
        loading="Loading events"
        empty={() => rows.length === 0 && <Empty>This bucket holds no events.</Empty>}
      >
        {() => <EventTable events={rows} showId testId="event-table" />}
      </AsyncContent>
    </div>
  );
}

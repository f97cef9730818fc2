// The list of buckets: what each one is, when it was made and last written, and its export
// and delete buttons.

import { api, type BucketInfo } from '../../api';
import { estimateExportBytes, type BucketSize } from '../../export_size';
import { formatAgo, formatEvents, formatServerTime } from '../../format';
import { ExportButton } from './export_button';

export function BucketTable({
  buckets,
  selected,
  onDelete,
  sizes,
}: {
  /** What each bucket holds, by id, once known. */
  sizes: Record<string, BucketSize> | null;
  buckets: BucketInfo[];
  /** The id of the bucket whose events are shown, if any. */
  selected: string | null;
  onDelete: (bucket: BucketInfo) => void;
}) {
  const now = new Date();
  return (
    <div class="panel table-wrap">
      <table class="data" data-testid="bucket-table">
        <thead>
          <tr>
            <th>Bucket</th>
            <th>Type</th>
            <th>Client</th>
            <th>Host</th>
            <th class="num">Events</th>
            <th>Created</th>
            <th>Last updated</th>
            <th>
              <span class="sr-only">Actions</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {buckets.map((b) => (
            <tr key={b.id} data-bucket={b.id} class={selected === b.id ? 'selected' : ''}>
              <td>
                <a
                  href={`#/buckets?bucket=${encodeURIComponent(b.id)}`}
                  aria-current={selected === b.id ? 'true' : undefined}
                >
                  {b.id}
                </a>
              </td>
              <td>{b.type}</td>
              <td>{b.client}</td>
              <td>{b.hostname}</td>
              <td class="num" data-testid="bucket-count">
                {sizes?.[b.id] ? formatEvents(sizes[b.id].count) : ''}
              </td>
              <td title={b.created}>{formatServerTime(b.created)}</td>
              <td title={b.last_updated ? formatServerTime(b.last_updated) : 'no events'}>
                {b.last_updated ? (
                  formatAgo(new Date(b.last_updated), now)
                ) : (
                  <span class="muted">no events</span>
                )}
              </td>
              <td>
                <div class="row" style={{ flexWrap: 'nowrap' }}>
                  <ExportButton
                    url={api.exportBucketUrl(b.id)}
                    fileName={`hl-bucket-export_${b.id}.json`}
                    estimate={sizes?.[b.id] ? estimateExportBytes([sizes[b.id]]) : null}
                    label="Export"
                    ariaLabel={`Export ${b.id}`}
                  />
                  <button
                    type="button"
                    class="danger"
                    onClick={() => onDelete(b)}
                    aria-label={`Delete ${b.id}`}
                  >
                    Delete
                  </button>
                </div>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

// Buckets: the listing, one bucket's events page by page, export of one or all (with the size
// the file will have, and its progress), import of export files, and deletion behind a
// confirmation.

import { useState } from 'preact/hooks';
import { api, type BucketInfo } from '../api';
import { BucketEvents } from '../components/buckets/bucket_events';
import { BucketTable } from '../components/buckets/bucket_table';
import { DeleteDialog } from '../components/buckets/delete_dialog';
import { ExportButton } from '../components/buckets/export_button';
import { ImportButton } from '../components/buckets/import_button';
import { AsyncContent, ErrorBox } from '../components/states';
import { useAsync } from '../components/useAsync';
import { Welcome } from '../components/welcome';
import { estimateExportBytes, type BucketSize } from '../export_size';
import { navigate } from '../route';

export function BucketsView({ params }: { params: URLSearchParams }) {
  const list = useAsync((s) => api.buckets(s), []);
  const [toDelete, setToDelete] = useState<BucketInfo | null>(null);
  const selected = params.get('bucket');
  // What each bucket holds, for the size of its export: its count and a few of its events.
  const sizes = useAsync(
    async (signal): Promise<Record<string, BucketSize>> => {
      const all = Object.values(list.data ?? {});
      const out = await Promise.all(
        all.map(async (bucket) => ({
          bucket,
          count: await api.eventCount(bucket.id, {}, signal),
          sample: await api.events(bucket.id, { limit: 50 }, signal),
        })),
      );
      return Object.fromEntries(out.map((b) => [b.bucket.id, b]));
    },
    [list.data],
  );

  const buckets = list.data
    ? Object.values(list.data).sort((a, b) => a.id.localeCompare(b.id))
    : [];

  return (
    <section>
      <div class="toolbar">
        <h1 style={{ margin: 0 }}>Buckets</h1>
        <span class="spacer" />
        <ImportButton onDone={list.reload} />
        <ExportButton
          url={api.exportAllUrl()}
          fileName="hl-buckets-export.json"
          estimate={sizes.data ? estimateExportBytes(Object.values(sizes.data)) : null}
          label="Export all"
          testId="export-all"
        />
        <button type="button" onClick={list.reload}>
          Refresh
        </button>
      </div>
      <AsyncContent
        state={list}
        loading="Loading buckets"
        errorTitle="Could not list the buckets"
        empty={() => buckets.length === 0 && <Welcome />}
      >
        {() => (
          <BucketTable
            buckets={buckets}
            selected={selected}
            onDelete={setToDelete}
            sizes={sizes.data ?? null}
          />
        )}
      </AsyncContent>
      {selected &&
        list.data &&
        (list.data[selected] ? (
          <BucketEvents bucket={list.data[selected]} key={selected} />
        ) : (
          <ErrorBox error={new Error(`There is no bucket ${selected}.`)} />
        ))}
      {toDelete && (
        <DeleteDialog
          bucket={toDelete}
          onClose={(deleted) => {
            setToDelete(null);
            if (deleted) {
              if (selected === toDelete.id) navigate('buckets', {}, true);
              list.reload();
            }
          }}
        />
      )}
    </section>
  );
}

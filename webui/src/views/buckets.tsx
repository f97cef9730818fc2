// Buckets: the listing, one bucket's events page by page, export of one or all, import of
// export files, and deletion behind a confirmation.

import { useState } from 'preact/hooks';
import { api, type BucketInfo } from '../api';
import { BucketEvents } from '../components/buckets/bucket_events';
import { BucketTable } from '../components/buckets/bucket_table';
import { DeleteDialog } from '../components/buckets/delete_dialog';
import { ImportButton } from '../components/buckets/import_button';
import { AsyncContent, ErrorBox } from '../components/states';
import { useAsync } from '../components/useAsync';
import { Welcome } from '../components/welcome';
import { navigate } from '../route';

export function BucketsView({ params }: { params: URLSearchParams }) {
  const list = useAsync((s) => api.buckets(s), []);
  const [toDelete, setToDelete] = useState<BucketInfo | null>(null);
  const selected = params.get('bucket');

  const buckets = list.data
    ? Object.values(list.data).sort((a, b) => a.id.localeCompare(b.id))
    : [];

  return (
    <section>
      <div class="toolbar">
        <h1 style={{ margin: 0 }}>Buckets</h1>
        <span class="spacer" />
        <ImportButton onDone={list.reload} />
        <a
          class="button"
          href={api.exportAllUrl()}
          download="hl-buckets-export.json"
          data-testid="export-all"
        >
          Export all
        </a>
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
        {() => <BucketTable buckets={buckets} selected={selected} onDelete={setToDelete} />}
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

// Buckets: the listing, one bucket's events page by page, export of one or all, import of
// export files, and deletion behind a confirmation.

import { useEffect, useRef, useState } from 'preact/hooks';
import { api, type BucketInfo } from '../api';
import { Empty, ErrorBox, Loading } from '../components/states';
import { useAsync } from '../components/useAsync';
import { Welcome } from '../components/welcome';
import { formatAgo, formatDateTime, formatDuration, formatServerTime } from '../format';
import { navigate } from '../route';

export const PAGE_SIZE = 50;

export function BucketsView({ params }: { params: URLSearchParams }) {
  const list = useAsync((s) => api.buckets(s), []);
  const [toDelete, setToDelete] = useState<BucketInfo | null>(null);
  const selected = params.get('bucket');

  const buckets = list.data
    ? Object.values(list.data).sort((a, b) => a.id.localeCompare(b.id))
    : [];
  const now = new Date();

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
      {list.status === 'loading' && !list.data && <Loading what="Loading buckets" />}
      {list.status === 'error' && (
        <ErrorBox error={list.error} retry={list.reload} title="Could not list the buckets" />
      )}
      {list.data && buckets.length === 0 && <Welcome />}
      {buckets.length > 0 && (
        <div class="panel table-wrap">
          <table class="data" data-testid="bucket-table">
            <thead>
              <tr>
                <th>Bucket</th>
                <th>Type</th>
                <th>Client</th>
                <th>Host</th>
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
                      <a
                        class="button"
                        href={api.exportBucketUrl(b.id)}
                        download={`hl-bucket-export_${b.id}.json`}
                        aria-label={`Export ${b.id}`}
                      >
                        Export
                      </a>
                      <button
                        type="button"
                        class="danger"
                        onClick={() => setToDelete(b)}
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
      )}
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

function BucketEvents({ bucket }: { bucket: BucketInfo }) {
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
          {n === null ? '' : `${n} event${n === 1 ? '' : 's'}`}
        </span>
        <span class="spacer" />
        <div class="row" role="group" aria-label="Pages">
          <button type="button" disabled={page === 0} onClick={() => setPage(page - 1)}>
            ‹ Newer
          </button>
          <span class="small">
            Page {page + 1}
            {pages !== null && ` of ${pages}`}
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
      {events.status === 'error' && <ErrorBox error={events.error} retry={events.reload} />}
      {events.status === 'loading' && !events.data && <Loading what="Loading events" />}
      {events.data && rows.length === 0 && <Empty>This bucket holds no events.</Empty>}
      {rows.length > 0 && (
        <div class="table-wrap">
          <table class="data" data-testid="event-table">
            <thead>
              <tr>
                <th>Id</th>
                <th>Start</th>
                <th class="num">Duration</th>
                <th>Data</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((e, i) => (
                <tr key={`${e.id}-${i}`}>
                  <td class="num">{e.id ?? ''}</td>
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
      )}
    </div>
  );
}

function DeleteDialog({
  bucket,
  onClose,
}: {
  bucket: BucketInfo;
  onClose: (deleted: boolean) => void;
}) {
  const ref = useRef<HTMLDialogElement>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const count = useAsync((s) => api.eventCount(bucket.id, {}, s), [bucket.id]);
  useEffect(() => {
    const d = ref.current!;
    if (!d.open) d.showModal();
    const onCancel = (e: Event) => {
      e.preventDefault();
      onClose(false);
    };
    d.addEventListener('cancel', onCancel);
    return () => d.removeEventListener('cancel', onCancel);
  }, [onClose]);
  const remove = async () => {
    setBusy(true);
    setError(null);
    try {
      await api.deleteBucket(bucket.id);
      onClose(true);
    } catch (e) {
      setError(e);
      setBusy(false);
    }
  };
  return (
    <dialog ref={ref} aria-labelledby="delete-title" data-testid="delete-dialog">
      <h2 id="delete-title">Delete bucket {bucket.id}?</h2>
      <p>
        {typeof count.data === 'number'
          ? `Its ${count.data} event${count.data === 1 ? '' : 's'}`
          : 'Its events'}{' '}
        will be removed for good. Export the bucket first if you may need it again.
      </p>
      {error !== null && <ErrorBox error={error} />}
      <div class="row" style={{ justifyContent: 'flex-end' }}>
        <button type="button" onClick={() => onClose(false)} autoFocus>
          Cancel
        </button>
        <button type="button" class="danger solid" onClick={remove} disabled={busy}>
          {busy ? 'Deleting…' : 'Delete bucket'}
        </button>
      </div>
    </dialog>
  );
}

/** Reads the bucket ids of an export document, or says why the file is not one. */
export function exportBucketIds(text: string): string[] {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    throw new Error('The file is not JSON.');
  }
  const buckets =
    doc && typeof doc === 'object' ? (doc as Record<string, unknown>).buckets : undefined;
  if (!buckets || typeof buckets !== 'object' || Array.isArray(buckets))
    throw new Error('The file is not an export: it has no "buckets" object.');
  return Object.values(buckets as Record<string, { id?: unknown }>).map((b, i) =>
    typeof b?.id === 'string' ? b.id : Object.keys(buckets)[i],
  );
}

function ImportButton({ onDone }: { onDone: () => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [state, setState] = useState<{ busy?: boolean; error?: unknown; done?: string }>({});
  const onFiles = async (files: File[]) => {
    if (files.length === 0) return;
    setState({ busy: true });
    try {
      const ids: string[] = [];
      for (const f of files) {
        try {
          ids.push(...exportBucketIds(await f.text()));
        } catch (e) {
          throw new Error(`${f.name}: ${(e as Error).message}`);
        }
      }
      await api.importFiles(files);
      setState({
        done: `Imported ${ids.length} bucket${ids.length === 1 ? '' : 's'}: ${ids.join(', ')}`,
      });
      onDone();
    } catch (e) {
      setState({ error: e });
    } finally {
      if (input.current) input.current.value = '';
    }
  };
  return (
    <>
      <button type="button" onClick={() => input.current?.click()} disabled={state.busy}>
        {state.busy ? 'Importing…' : 'Import…'}
      </button>
      <input
        ref={input}
        type="file"
        accept=".json,application/json"
        multiple
        hidden
        data-testid="import-input"
        onChange={(e) => onFiles([...((e.target as HTMLInputElement).files ?? [])])}
      />
      {(state.error !== undefined || state.done) && (
        <div style={{ flexBasis: '100%' }} data-testid="import-result">
          {state.error !== undefined ? (
            <ErrorBox error={state.error} title="Import failed" />
          ) : (
            <div class="notice" role="status">
              {state.done}
            </div>
          )}
        </div>
      )}
    </>
  );
}

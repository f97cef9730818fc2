// Deleting a bucket, behind a confirmation that says how many events go with it.

import { useEffect, useRef, useState } from 'preact/hooks';
import { api, type BucketInfo } from '../../api';
import { formatEvents } from '../../format';
import { ErrorBox } from '../states';
import { useAsync } from '../useAsync';

export function DeleteDialog({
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
        {typeof count.data === 'number' ? `Its ${formatEvents(count.data)}` : 'Its events'} will be
        removed for good. Export the bucket first if you may need it again.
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

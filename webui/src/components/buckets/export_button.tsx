// Export as a button: it says how large the file will be (estimated from the events the buckets
// hold), shows the bytes received while the server writes it, and then saves it.

import { useState } from 'preact/hooks';
import { errorFromAnswer } from '../../api';
import { downloadBlob } from '../../download';
import { formatBytes } from '../../format';
import { ErrorBox } from '../states';

type ExportState =
  | { status: 'idle' }
  | { status: 'running'; received: number; total: number | null }
  | { status: 'done'; bytes: number }
  | { status: 'error'; error: unknown };

/** Reads `url` to its end, telling the bytes received and the length the server announced. */
async function fetchWithProgress(
  url: string,
  onProgress: (received: number, total: number | null) => void,
): Promise<Blob> {
  const res = await fetch(url);
  if (!res.ok) throw errorFromAnswer(res.status, await res.text());
  const length = Number(res.headers.get('Content-Length'));
  const total = Number.isFinite(length) && length > 0 ? length : null;
  if (!res.body) return res.blob();
  const reader = res.body.getReader();
  const chunks: Uint8Array[] = [];
  let received = 0;
  onProgress(0, total);
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    received += value.length;
    onProgress(received, total);
  }
  return new Blob(chunks as BlobPart[], { type: 'application/json' });
}

export function ExportButton({
  url,
  fileName,
  estimate,
  label,
  ariaLabel,
  testId,
}: {
  url: string;
  fileName: string;
  /** The estimated size in bytes; null while it is not known. */
  estimate: number | null;
  label: string;
  ariaLabel?: string;
  testId?: string;
}) {
  const [state, setState] = useState<ExportState>({ status: 'idle' });
  const start = async () => {
    setState({ status: 'running', received: 0, total: null });
    try {
      const blob = await fetchWithProgress(url, (received, total) =>
        setState({ status: 'running', received, total }),
      );
      downloadBlob(fileName, blob);
      setState({ status: 'done', bytes: blob.size });
    } catch (error) {
      setState({ status: 'error', error });
    }
  };
  const size = estimate === null ? '' : `about ${formatBytes(estimate)}`;
  return (
    <span class="export" data-testid={testId} data-estimate={estimate ?? ''}>
      <button
        type="button"
        onClick={start}
        disabled={state.status === 'running'}
        aria-label={ariaLabel}
        title={size ? `${label}: ${size}` : label}
      >
        {label}
        {size && <span class="muted small">{size}</span>}
      </button>
      {state.status === 'running' && (
        <span class="export-progress small" role="status">
          <progress
            max={state.total ?? estimate ?? undefined}
            value={state.total || estimate ? state.received : undefined}
          />{' '}
          {formatBytes(state.received)}
          {(state.total ?? estimate) !== null &&
            ` of ${state.total === null ? 'about ' : ''}${formatBytes((state.total ?? estimate)!)}`}
        </span>
      )}
      {state.status === 'done' && (
        <span class="muted small" role="status" data-testid="export-done">
          Saved {fileName}, {formatBytes(state.bytes)}
        </span>
      )}
      {state.status === 'error' && <ErrorBox error={state.error} title="The export failed" />}
    </span>
  );
}

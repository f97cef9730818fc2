// Loading, empty and error states, shown in place of the content they stand for.

import type { ComponentChildren } from 'preact';
import { ApiError } from '../api';

export function Loading({ what = 'Loading' }: { what?: string }) {
  return (
    <div class="state loading" role="status" aria-live="polite">
      {what}…
    </div>
  );
}

export function Empty({ children }: { children: ComponentChildren }) {
  return <div class="state empty">{children}</div>;
}

/** An error with the server's words: the query error kind when there is one, the message,
 * and the HTTP status. */
export function ErrorBox({
  error,
  retry,
  title,
}: {
  error: unknown;
  retry?: () => void;
  title?: string;
}) {
  const e = error as Error;
  const api = error instanceof ApiError ? error : null;
  return (
    <div class="error-box" role="alert">
      {title && (
        <div>
          <strong>{title}</strong>
        </div>
      )}
      {api?.type && (
        <span class="kind" data-testid="error-type">
          {api.type}
        </span>
      )}
      <span data-testid="error-message">{e?.message ?? String(error)}</span>
      {api && api.status > 0 && <span class="muted small"> (HTTP {api.status})</span>}
      {retry && (
        <div class="actions">
          <button type="button" onClick={retry}>
            Try again
          </button>
        </div>
      )}
    </div>
  );
}

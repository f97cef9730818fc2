// Loading, empty and error states, shown in place of the content they stand for. A view that
// loads something shows it through AsyncContent, which picks the state to show.

import type { ComponentChildren } from 'preact';
import { ApiError } from '../api';
import { errorKindText, errorMessage } from '../errors';
import type { AsyncState } from './useAsync';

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

/** An error in the server's words: what kind of query error it is when the server names one
 * (in words, never the server's class name), then the server's message. The HTTP status and the
 * class name stay out of sight, on the box's data attributes. */
export function ErrorBox({
  error,
  retry,
  title,
}: {
  error: unknown;
  retry?: () => void;
  title?: string;
}) {
  const api = error instanceof ApiError ? error : null;
  const kind = api?.type ? errorKindText(api.type) : null;
  return (
    <div
      class="error-box"
      role="alert"
      data-status={api?.status}
      data-error-type={api?.type ?? undefined}
    >
      {title && (
        <div>
          <strong>{title}</strong>
        </div>
      )}
      {kind && (
        <span class="kind" data-testid="error-type">
          {kind}
        </span>
      )}
      <span data-testid="error-message">{errorMessage(error)}</span>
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

/** The content of an earlier answer while a new one loads: kept in place, dimmed, under a
 * moving bar that says something is on its way, so that the page keeps its shape. */
export function Refreshing({
  busy,
  what = 'Loading',
  children,
}: {
  busy: boolean;
  what?: string;
  children: ComponentChildren;
}) {
  return (
    <div class="refreshing" aria-busy={busy} data-busy={busy}>
      {busy && (
        <div class="progress" role="progressbar" aria-label={`${what}…`} data-testid="progress">
          <span />
        </div>
      )}
      <div class="refreshing-content">{children}</div>
    </div>
  );
}

/** What a load shows: "Loading…" until the first answer; the error in place of the content
 * while there is no answer to show; otherwise the last answer, under the error of a failed
 * update if there is one, dimmed while the next one loads (see Refreshing). `empty` returns what to show instead of content that holds nothing
 * (nothing, when the data are not empty); `children` draws the data. */
export function AsyncContent<T>({
  state,
  loading = 'Loading',
  errorTitle,
  staleErrorTitle = errorTitle,
  empty,
  children,
}: {
  state: AsyncState<T> & { reload?: () => void };
  loading?: string;
  errorTitle?: string;
  /** The title of an error shown above the data of an earlier answer. */
  staleErrorTitle?: string;
  empty?: (data: T) => ComponentChildren;
  children: (data: T) => ComponentChildren;
}) {
  if (state.data === undefined) {
    if (state.status === 'error') {
      return <ErrorBox error={state.error} retry={state.reload} title={errorTitle} />;
    }
    return <Loading what={loading} />;
  }
  const instead = empty?.(state.data);
  return (
    <>
      {state.status === 'error' && (
        <ErrorBox error={state.error} retry={state.reload} title={staleErrorTitle} />
      )}
      <Refreshing busy={state.status === 'loading'} what={loading}>
        {instead === undefined || instead === null || instead === false
          ? children(state.data)
          : instead}
      </Refreshing>
    </>
  );
}

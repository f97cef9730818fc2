// Runs an async load when its inputs change, cancels the previous one, and reports its state.
// With a delay, the load waits that long after the last change of its inputs, so that typing
// sends one request at the end rather than one per key; the state is 'loading' meanwhile. The
// data of the last answer stays in the state until the next answer or error replaces it.

import { useCallback, useLayoutEffect, useRef, useState } from 'preact/hooks';

export type AsyncState<T> =
  | { status: 'loading'; data?: T }
  | { status: 'ok'; data: T }
  | { status: 'error'; error: unknown; data?: T };

export type AsyncResult<T> = AsyncState<T> & { reload: () => void };

export interface AsyncOptions {
  /** Milliseconds to wait after the inputs last changed before loading. */
  delay?: number;
}

export function useAsync<T>(
  load: (signal: AbortSignal) => Promise<T>,
  deps: unknown[],
  { delay = 0 }: AsyncOptions = {},
): AsyncResult<T> {
  const [state, setState] = useState<AsyncState<T>>({ status: 'loading' });
  const [tick, setTick] = useState(0);
  const current = useRef<AbortController | null>(null);
  // A layout effect: the request leaves right after the render, not after the next paint.
  useLayoutEffect(() => {
    const ctl = new AbortController();
    current.current?.abort();
    current.current = ctl;
    setState((s) => ({ status: 'loading', data: s.data }));
    const start = () =>
      load(ctl.signal).then(
        (data) => {
          if (!ctl.signal.aborted) setState({ status: 'ok', data });
        },
        (error) => {
          if (!ctl.signal.aborted) setState((s) => ({ status: 'error', error, data: s.data }));
        },
      );
    if (delay <= 0) {
      start();
      return () => ctl.abort();
    }
    const timer = setTimeout(start, delay);
    return () => {
      clearTimeout(timer);
      ctl.abort();
    };
    // The caller names the inputs; `load` is a new function at every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, delay, tick]);
  const reload = useCallback(() => setTick((t) => t + 1), []);
  return { ...state, reload };
}

// Hash routes: "#/activity?host=x&kind=day&date=2024-02-05". Each view keeps what it shows in
// its route, so a reload or a shared link shows the same thing. A view with work that is not
// saved can hold the person back: leaving it for another view, or leaving the page, asks first.

import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

export const VIEWS = ['activity', 'timeline', 'buckets', 'query', 'categories', 'server'] as const;
export type ViewName = (typeof VIEWS)[number];

export interface Route {
  view: ViewName;
  params: URLSearchParams;
}

export function parseHash(hash: string): Route {
  const h = hash.replace(/^#\/?/, '');
  const q = h.indexOf('?');
  const path = (q >= 0 ? h.slice(0, q) : h).replace(/\/$/, '');
  const params = new URLSearchParams(q >= 0 ? h.slice(q + 1) : '');
  const view = (VIEWS as readonly string[]).includes(path) ? (path as ViewName) : 'activity';
  return { view, params };
}

export function routeHash(
  view: ViewName,
  params: Record<string, string | undefined | null> = {},
): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params))
    if (v !== undefined && v !== null && v !== '') q.set(k, v);
  const s = q.toString();
  return `#/${view}${s ? `?${s}` : ''}`;
}

/** Changes the route; `replace` keeps the browser history from growing (for small changes
 * such as a selection). */
export function navigate(
  view: ViewName,
  params: Record<string, string | undefined | null> = {},
  replace = false,
): void {
  const hash = routeHash(view, params);
  if (location.hash === hash) return;
  if (replace) {
    history.replaceState(null, '', hash);
    window.dispatchEvent(new HashChangeEvent('hashchange'));
  } else {
    location.hash = hash;
  }
}

/** The question to ask before the view on screen is left, or null to leave without asking. */
let leaveQuestion: () => string | null = () => null;

/** While `question` is not null, leaving the view (for another view, or leaving the page) asks
 * it first; a "no" keeps the view and everything in it. The question asked is the one of the
 * last render, so that a change just made (a save) counts at once. */
export function useLeaveGuard(question: string | null): void {
  const current = useRef(question);
  current.current = question;
  useLayoutEffect(() => {
    const ask = () => current.current;
    leaveQuestion = ask;
    const onUnload = (e: BeforeUnloadEvent) => {
      const q = current.current;
      if (q === null) return;
      e.preventDefault();
      e.returnValue = q; // browsers show their own words
    };
    window.addEventListener('beforeunload', onUnload);
    return () => {
      if (leaveQuestion === ask) leaveQuestion = () => null;
      window.removeEventListener('beforeunload', onUnload);
    };
  }, []);
}

export function useRoute(): Route {
  const [route, setRoute] = useState(() => parseHash(location.hash));
  const shown = useRef({ hash: location.hash, view: route.view });
  useEffect(() => {
    const on = () => {
      const next = parseHash(location.hash);
      const question = next.view !== shown.current.view ? leaveQuestion() : null;
      if (question !== null) {
        if (!window.confirm(question)) {
          // Stay: the address goes back to what is on screen.
          history.replaceState(null, '', shown.current.hash || '#/');
          return;
        }
        leaveQuestion = () => null;
      }
      shown.current = { hash: location.hash, view: next.view };
      setRoute(next);
    };
    window.addEventListener('hashchange', on);
    return () => window.removeEventListener('hashchange', on);
  }, []);
  return route;
}

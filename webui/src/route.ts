// Hash routes: "#/activity?host=x&kind=day&date=2024-02-05". Each view keeps what it shows in
// its route, so a reload or a shared link shows the same thing.

import { useEffect, useState } from 'preact/hooks';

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

export function useRoute(): Route {
  const [route, setRoute] = useState(() => parseHash(location.hash));
  useEffect(() => {
    const on = () => setRoute(parseHash(location.hash));
    window.addEventListener('hashchange', on);
    return () => window.removeEventListener('hashchange', on);
  }, []);
  return route;
}

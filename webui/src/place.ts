// Where in time and on which host the person is looking: one day (the day the view looks at),
// the length of the period around it, and the host. The period shown is always the one of that
// length that holds the day, so changing the length never moves the day, and ‹ › move the day
// by one period. The last place is remembered across views (in memory, for this page), so that
// going from Activity to the Timeline and back keeps both the host and the period.

import {
  logicalDate,
  parseDateKey,
  PERIOD_KINDS,
  shiftDay,
  type DayOptions,
  type PeriodKind,
} from './dates';
import { localDateKey } from './format';
import type { Store } from './store';

export interface Place {
  kind: PeriodKind;
  /** Local midnight of the day looked at. */
  day: Date;
}

/** A change of place: another length, a move by periods, or another day (a date key). */
export type PlaceChange = { kind: PeriodKind } | { shift: number } | { date: string };

/** The place after `change`. An unreadable date key leaves the place as it is. */
export function changePlace(place: Place, change: PlaceChange): Place {
  if ('kind' in change) return { kind: change.kind, day: place.day };
  if ('shift' in change)
    return { kind: place.kind, day: shiftDay(place.kind, place.day, change.shift) };
  const day = parseDateKey(change.date);
  return day ? { kind: place.kind, day } : place;
}

/** The place a route names with its "kind" and "date": a kind the view does not show becomes
 * its first kind, a missing or unreadable date today's (as the day options cut days). */
export function placeOf(
  params: URLSearchParams,
  opts: DayOptions,
  kinds: readonly PeriodKind[] = PERIOD_KINDS,
  now: Date = new Date(),
): Place {
  const k = params.get('kind') ?? '';
  const kind = (kinds as readonly string[]).includes(k) ? (k as PeriodKind) : kinds[0];
  const day = parseDateKey(params.get('date')) ?? logicalDate(now, opts.dayStartHour);
  return { kind, day };
}

/** What a route remembers of the place: only what it names. */
export type RoutePlace = {
  host?: string;
  kind?: string;
  date?: string;
};

function memoryStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<(v: T) => void>();
  return {
    get: () => value,
    set(v: T) {
      value = v;
      listeners.forEach((fn) => fn(v));
    },
    subscribe(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}

/** The place of the last view that showed one. */
export const lastPlace = memoryStore<RoutePlace>({});

/** Remembers the host, kind and date a view's route names, of the `keys` the view knows (a key
 * the route leaves out is forgotten: the view shows its default; the other keys are kept from
 * before). */
export function rememberPlace(params: URLSearchParams, keys: (keyof RoutePlace)[]): void {
  const before = lastPlace.get();
  const next: RoutePlace = { ...before };
  for (const k of keys) {
    const v = params.get(k);
    if (v === null || v === '') delete next[k];
    else next[k] = v;
  }
  if (JSON.stringify(next) !== JSON.stringify(before)) lastPlace.set(next);
}

/** The route parameters of a place. */
export function placeParams(host: string | undefined, place: Place): RoutePlace {
  return { host, kind: place.kind, date: localDateKey(place.day) };
}

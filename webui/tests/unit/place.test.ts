// Runs with TZ=Europe/Berlin: daylight saving changes on 2026-03-29 and 2026-10-25.
import { describe, expect, it } from 'vitest';
import { localDateKey } from '../../src/format';
import {
  parseDateKey,
  periodLabel,
  periodOf,
  type DayOptions,
  type PeriodKind,
} from '../../src/dates';
import { changePlace, placeOf, type Place, type PlaceChange } from '../../src/place';

const OPTS: DayOptions = { dayStartHour: 0, weekStart: 1 };

function at(date: string, kind: PeriodKind = 'day'): Place {
  return { kind, day: parseDateKey(date)! };
}

/** The labels of the periods shown after each change, from `start`. */
function walk(start: Place, changes: PlaceChange[]): { labels: string[]; end: Place } {
  let place = start;
  const labels: string[] = [];
  for (const c of changes) {
    place = changePlace(place, c);
    const p = periodOf(place.kind, place.day, OPTS);
    // The day looked at is always inside the period shown.
    expect(p.start.getTime()).toBeLessThanOrEqual(place.day.getTime());
    expect(place.day.getTime()).toBeLessThan(p.end.getTime());
    labels.push(periodLabel(p));
  }
  return { labels, end: place };
}

describe('changing the length of the period keeps the day', () => {
  it.each([
    [
      'Year to Month and Day opens the month and day looked at',
      at('2026-12-14', 'year'),
      [{ kind: 'month' }, { kind: 'day' }] as PlaceChange[],
      ['December 2026', 'Mon 14 Dec 2026'],
    ],
    [
      'Week → Year → Week, twice, stays in its year',
      at('2026-12-14', 'week'),
      [{ kind: 'year' }, { kind: 'week' }, { kind: 'year' }, { kind: 'week' }] as PlaceChange[],
      ['2026', '14 – 20 Dec 2026', '2026', '14 – 20 Dec 2026'],
    ],
    [
      'a week across the turn of the year belongs to the year of its day',
      at('2027-01-01', 'week'),
      [{ kind: 'year' }, { kind: 'week' }, { kind: 'month' }] as PlaceChange[],
      ['2027', '28 Dec 2026 – 3 Jan 2027', 'January 2027'],
    ],
    [
      'the spring change: a day of 23 hours, its week and month',
      at('2026-03-29'),
      [{ kind: 'week' }, { kind: 'month' }, { kind: 'day' }] as PlaceChange[],
      ['23 – 29 Mar 2026', 'March 2026', 'Sun 29 Mar 2026'],
    ],
    [
      'the autumn change',
      at('2026-10-25', 'month'),
      [{ kind: 'day' }, { kind: 'week' }, { kind: 'day' }] as PlaceChange[],
      ['Sun 25 Oct 2026', '19 – 25 Oct 2026', 'Sun 25 Oct 2026'],
    ],
  ])('%s', (_name, start, changes, labels) => {
    const { labels: shown, end } = walk(start, changes);
    expect(shown).toEqual(labels);
    expect(localDateKey(end.day)).toBe(localDateKey(start.day));
  });
});

describe('‹ and › move the day by one period, and back', () => {
  it.each([
    ['a day over the spring change', at('2026-03-28'), '2026-03-29', 'Sun 29 Mar 2026'],
    ['a day over the year end', at('2026-12-31'), '2027-01-01', 'Fri 1 Jan 2027'],
    [
      'a week over the autumn change',
      at('2026-10-21', 'week'),
      '2026-10-28',
      '26 Oct – 1 Nov 2026',
    ],
    ['a week over the year end', at('2026-12-30', 'week'), '2027-01-06', '4 – 10 Jan 2027'],
    ['a month over the year end', at('2026-12-14', 'month'), '2027-01-14', 'January 2027'],
    ['a year', at('2026-12-14', 'year'), '2027-12-14', '2027'],
    ['a year from a leap day', at('2028-02-29', 'year'), '2029-02-28', '2029'],
  ])('%s', (_name, start, nextDay, label) => {
    const next = walk(start, [{ shift: 1 }]);
    expect(localDateKey(next.end.day)).toBe(nextDay);
    expect(next.labels).toEqual([label]);
    const back = walk(next.end, [{ shift: -1 }]);
    expect(back.labels).toEqual([periodLabel(periodOf(start.kind, start.day, OPTS))]);
  });
  it('a month moved to a shorter one keeps the period, and a round trip comes back to it', () => {
    const { labels } = walk(at('2026-01-31', 'month'), [{ shift: 1 }, { shift: -1 }]);
    expect(labels).toEqual(['February 2026', 'January 2026']);
  });
});

describe('placeOf', () => {
  const now = new Date(2027, 0, 3, 2, 30);
  it.each([
    ['a route with a kind and a date', 'kind=year&date=2026-12-14', 'year', '2026-12-14'],
    ['a kind the view does not show', 'kind=month&date=2026-12-14', 'day', '2026-12-14'],
    ['no date: today', 'kind=week', 'week', '2027-01-03'],
    ['an unreadable date: today', 'date=2026-02-30', 'day', '2027-01-03'],
  ])('%s', (_name, query, kind, date) => {
    const kinds: PeriodKind[] = query.includes('month')
      ? ['day', 'week']
      : ['day', 'week', 'month', 'year'];
    const p = placeOf(new URLSearchParams(query), OPTS, kinds, now);
    expect(p.kind).toBe(kind);
    expect(localDateKey(p.day)).toBe(date);
  });
  it('today begins at the hour days begin', () => {
    const p = placeOf(new URLSearchParams(''), { dayStartHour: 4, weekStart: 1 }, undefined, now);
    expect(localDateKey(p.day)).toBe('2027-01-02');
  });
});

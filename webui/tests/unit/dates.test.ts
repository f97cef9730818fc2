// Runs with TZ=Europe/Berlin (see package.json), so that daylight saving changes fall on
// known dates: 2024-03-31 (23 hours) and 2024-10-27 (25 hours).
import { describe, expect, it } from 'vitest';
import {
  isoLocal,
  logicalDate,
  parseDateKey,
  parsePeriodText,
  periodLabel,
  periodOf,
  periodText,
  shiftPeriod,
  subPeriods,
  type DayOptions,
  type PeriodKind,
} from '../../src/dates';

const MIDNIGHT: DayOptions = { dayStartHour: 0, weekStart: 1 };
const FOUR_AM: DayOptions = { dayStartHour: 4, weekStart: 1 };
const SUNDAY_WEEKS: DayOptions = { dayStartHour: 0, weekStart: 0 };

function day(s: string): Date {
  const d = parseDateKey(s);
  if (!d) throw new Error(`bad date ${s}`);
  return d;
}

it('runs in the time zone the cases assume', () => {
  expect(new Date(2024, 0, 1).getTimezoneOffset()).toBe(-60);
  expect(new Date(2024, 6, 1).getTimezoneOffset()).toBe(-120);
});

describe('periodOf', () => {
  const cases: {
    name: string;
    kind: PeriodKind;
    date: string;
    opts: DayOptions;
    start: string;
    end: string;
  }[] = [
    {
      name: 'day from midnight',
      kind: 'day',
      date: '2024-02-05',
      opts: MIDNIGHT,
      start: '2024-02-05T00:00:00+01:00',
      end: '2024-02-06T00:00:00+01:00',
    },
    {
      name: 'day from 4 a.m.',
      kind: 'day',
      date: '2024-02-05',
      opts: FOUR_AM,
      start: '2024-02-05T04:00:00+01:00',
      end: '2024-02-06T04:00:00+01:00',
    },
    {
      name: 'day losing an hour',
      kind: 'day',
      date: '2024-03-31',
      opts: MIDNIGHT,
      start: '2024-03-31T00:00:00+01:00',
      end: '2024-04-01T00:00:00+02:00',
    },
    {
      name: 'day gaining an hour',
      kind: 'day',
      date: '2024-10-27',
      opts: FOUR_AM,
      start: '2024-10-27T04:00:00+01:00',
      end: '2024-10-28T04:00:00+01:00',
    },
    {
      name: 'week from Monday, asked on a Sunday',
      kind: 'week',
      date: '2024-02-11',
      opts: MIDNIGHT,
      start: '2024-02-05T00:00:00+01:00',
      end: '2024-02-12T00:00:00+01:00',
    },
    {
      name: 'week from Monday, asked on a Monday',
      kind: 'week',
      date: '2024-02-05',
      opts: MIDNIGHT,
      start: '2024-02-05T00:00:00+01:00',
      end: '2024-02-12T00:00:00+01:00',
    },
    {
      name: 'week from Sunday',
      kind: 'week',
      date: '2024-02-07',
      opts: SUNDAY_WEEKS,
      start: '2024-02-04T00:00:00+01:00',
      end: '2024-02-11T00:00:00+01:00',
    },
    {
      name: 'week across a year end',
      kind: 'week',
      date: '2025-01-01',
      opts: MIDNIGHT,
      start: '2024-12-30T00:00:00+01:00',
      end: '2025-01-06T00:00:00+01:00',
    },
    {
      name: 'month of a leap year',
      kind: 'month',
      date: '2024-02-29',
      opts: FOUR_AM,
      start: '2024-02-01T04:00:00+01:00',
      end: '2024-03-01T04:00:00+01:00',
    },
    {
      name: 'month across daylight saving',
      kind: 'month',
      date: '2024-03-15',
      opts: MIDNIGHT,
      start: '2024-03-01T00:00:00+01:00',
      end: '2024-04-01T00:00:00+02:00',
    },
    {
      name: 'December',
      kind: 'month',
      date: '2024-12-31',
      opts: MIDNIGHT,
      start: '2024-12-01T00:00:00+01:00',
      end: '2025-01-01T00:00:00+01:00',
    },
    {
      name: 'year from 4 a.m., from its last day',
      kind: 'year',
      date: '2024-12-31',
      opts: FOUR_AM,
      start: '2024-01-01T04:00:00+01:00',
      end: '2025-01-01T04:00:00+01:00',
    },
  ];
  it.each(cases)('$name', ({ kind, date, opts, start, end }) => {
    const p = periodOf(kind, day(date), opts);
    expect(isoLocal(p.start)).toBe(start);
    expect(isoLocal(p.end)).toBe(end);
    expect(periodText(p)).toBe(`${start}/${end}`);
  });
});

describe('logicalDate', () => {
  it.each([
    [
      'before the day starts belongs to the day before',
      '2024-02-05T03:59:59',
      FOUR_AM,
      '2024-02-04',
    ],
    ['at the start hour belongs to the day', '2024-02-05T04:00:00', FOUR_AM, '2024-02-05'],
    ['just after midnight with midnight days', '2024-02-05T00:00:01', MIDNIGHT, '2024-02-05'],
    ['over a month end', '2024-03-01T01:00:00', FOUR_AM, '2024-02-29'],
  ])('%s', (_name, local, opts, expected) => {
    const d = logicalDate(new Date(local), opts.dayStartHour);
    expect(d.getTime()).toBe(day(expected).getTime());
  });
});

describe('shiftPeriod', () => {
  it.each([
    ['next day over a month end', 'day' as PeriodKind, '2024-01-31', 1, '2024-02-01'],
    ['previous day over a year start', 'day' as PeriodKind, '2024-01-01', -1, '2023-12-31'],
    ['next week', 'week' as PeriodKind, '2024-02-07', 1, '2024-02-12'],
    ['previous month from March 31', 'month' as PeriodKind, '2024-03-31', -1, '2024-02-01'],
    ['next month over a year end', 'month' as PeriodKind, '2024-12-10', 1, '2025-01-01'],
    ['previous year from a leap day', 'year' as PeriodKind, '2024-02-29', -1, '2023-01-01'],
    ['two years on', 'year' as PeriodKind, '2024-07-15', 2, '2026-01-01'],
  ])('%s', (_name, kind, date, n, expected) => {
    const p = shiftPeriod(periodOf(kind, day(date), FOUR_AM), n, FOUR_AM);
    expect(p.date.getTime()).toBe(day(expected).getTime());
    expect(p.start.getHours()).toBe(4);
  });
});

describe('subPeriods', () => {
  function covers(kind: PeriodKind, date: string, opts: DayOptions) {
    const p = periodOf(kind, day(date), opts);
    const subs = subPeriods(p, opts);
    expect(subs[0].start.getTime()).toBe(p.start.getTime());
    expect(subs[subs.length - 1].end.getTime()).toBe(p.end.getTime());
    for (let i = 1; i < subs.length; i++)
      expect(subs[i].start.getTime()).toBe(subs[i - 1].end.getTime());
    return subs;
  }
  it.each([
    ['an ordinary day has 24 hours', 'day' as PeriodKind, '2024-02-05', MIDNIGHT, 24],
    ['the spring change has 23', 'day' as PeriodKind, '2024-03-31', MIDNIGHT, 23],
    ['the autumn change has 25', 'day' as PeriodKind, '2024-10-27', MIDNIGHT, 25],
    ['a week has 7 days', 'week' as PeriodKind, '2024-03-27', FOUR_AM, 7],
    ['February of a leap year has 29 days', 'month' as PeriodKind, '2024-02-10', FOUR_AM, 29],
  ])('%s', (_name, kind, date, opts, count) => {
    expect(covers(kind, date, opts)).toHaveLength(count);
  });
  it('labels hours by the wall clock and days by their date', () => {
    const hours = subPeriods(periodOf('day', day('2024-02-05'), FOUR_AM), FOUR_AM);
    expect(hours[0].label).toBe('04');
    expect(hours[23].label).toBe('03');
    const days = subPeriods(periodOf('week', day('2024-02-05'), MIDNIGHT), MIDNIGHT);
    expect(days.map((d) => d.label)).toEqual([
      'Mon 5',
      'Tue 6',
      'Wed 7',
      'Thu 8',
      'Fri 9',
      'Sat 10',
      'Sun 11',
    ]);
  });
});

describe('parsing', () => {
  it.each([
    ['2024-02-29', true],
    ['2023-02-29', false],
    ['2024-13-01', false],
    ['2024-2-1', false],
    ['', false],
  ])('date key %s', (s, ok) => {
    expect(parseDateKey(s) !== null).toBe(ok);
  });
  it('reads periods and refuses text that is not one', () => {
    const p = parsePeriodText('2024-02-05T00:00:00+01:00/2024-02-06T00:00:00+01:00');
    expect(p?.start.toISOString()).toBe('2024-02-04T23:00:00.000Z');
    expect(p?.end.toISOString()).toBe('2024-02-05T23:00:00.000Z');
    expect(parsePeriodText('2024-02-05')).toBeNull();
    expect(parsePeriodText('yesterday/today')).toBeNull();
  });
  it('writes milliseconds only when there are some', () => {
    expect(isoLocal(new Date('2024-07-01T10:00:00.250Z'))).toBe('2024-07-01T12:00:00.250+02:00');
  });
});

describe('periodLabel', () => {
  it.each([
    ['day', 'day' as PeriodKind, '2024-02-05', 'Mon 5 Feb 2024'],
    ['week in one month', 'week' as PeriodKind, '2024-02-07', '5 – 11 Feb 2024'],
    ['week over two months', 'week' as PeriodKind, '2024-01-31', '29 Jan – 4 Feb 2024'],
    ['week over two years', 'week' as PeriodKind, '2024-12-31', '30 Dec 2024 – 5 Jan 2025'],
    ['month', 'month' as PeriodKind, '2024-02-07', 'February 2024'],
    ['year', 'year' as PeriodKind, '2024-02-07', '2024'],
  ])('%s', (_name, kind, date, expected) => {
    expect(periodLabel(periodOf(kind, day(date), MIDNIGHT))).toBe(expected);
  });
});

describe('year weeks', () => {
  /** Checks that the weeks follow each other without a gap from the year's start to its end,
   * each after the first beginning on the first day of the week; returns them as texts. */
  function weeks(year: number, opts: DayOptions): string[] {
    const p = periodOf('year', new Date(year, 5, 1), opts);
    const ws = subPeriods(p, opts);
    expect(ws[0].start.getTime()).toBe(p.start.getTime());
    expect(ws[ws.length - 1].end.getTime()).toBe(p.end.getTime());
    ws.forEach((w, i) => {
      expect(w.start.getHours()).toBe(opts.dayStartHour);
      if (i > 0) {
        expect(w.start.getDay()).toBe(opts.weekStart);
        expect(w.start.getTime()).toBe(ws[i - 1].end.getTime());
      }
    });
    return ws.map(periodText);
  }

  it.each([
    // 2024 begins on a Monday: 52 whole weeks and a last one of two days.
    [
      'a year that begins on the first day of the week',
      2024,
      MIDNIGHT,
      53,
      '2024-01-01T00:00:00+01:00/2024-01-08T00:00:00+01:00',
      '2024-12-30T00:00:00+01:00/2025-01-01T00:00:00+01:00',
    ],
    // 2026 begins on a Thursday: a first week of four days.
    [
      'a year cut in the middle of its first and last weeks',
      2026,
      MIDNIGHT,
      53,
      '2026-01-01T00:00:00+01:00/2026-01-05T00:00:00+01:00',
      '2026-12-28T00:00:00+01:00/2027-01-01T00:00:00+01:00',
    ],
    [
      'Sunday weeks from 4 a.m.',
      2024,
      { dayStartHour: 4, weekStart: 0 },
      53,
      '2024-01-01T04:00:00+01:00/2024-01-07T04:00:00+01:00',
      '2024-12-29T04:00:00+01:00/2025-01-01T04:00:00+01:00',
    ],
    // 2023 begins on a Sunday: its first Monday week is a single day.
    [
      'a first week of one day',
      2023,
      MIDNIGHT,
      53,
      '2023-01-01T00:00:00+01:00/2023-01-02T00:00:00+01:00',
      '2023-12-25T00:00:00+01:00/2024-01-01T00:00:00+01:00',
    ],
  ])('%s', (_name, year, opts, count, first, last) => {
    const ws = weeks(year, opts);
    expect(ws).toHaveLength(count);
    expect(ws[0]).toBe(first);
    expect(ws[ws.length - 1]).toBe(last);
  });

  it('keep wall-clock weeks over the daylight saving changes, and name their dates', () => {
    const ws = subPeriods(periodOf('year', day('2024-06-01'), MIDNIGHT), MIDNIGHT);
    const hours = (w: { start: Date; end: Date }) =>
      (w.end.getTime() - w.start.getTime()) / 3600_000;
    const byLabel = new Map(ws.map((w) => [w.label, hours(w)]));
    expect(byLabel.get('25 Mar')).toBe(167);
    expect(byLabel.get('21 Oct')).toBe(169);
    expect(byLabel.get('4 Mar')).toBe(168);
    expect(ws.find((w) => w.label === '21 Oct')?.title).toBe('21 – 27 Oct 2024');
    expect(ws[ws.length - 1].title).toBe('30 – 31 Dec 2024');
    const y2023 = subPeriods(periodOf('year', day('2023-06-01'), MIDNIGHT), MIDNIGHT);
    expect(y2023[0].title).toBe('Sun 1 Jan 2023');
  });
});

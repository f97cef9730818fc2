// Periods the dashboard asks about: a day, a week, a month or a year in the browser's local time
// zone,
// where a "day" starts at a configurable hour (a night owl's Tuesday may end at 4 a.m. on
// Wednesday). All arithmetic goes through local calendar fields, so days across a daylight
// saving change are 23 or 25 hours long, as they are on the wall clock.

import { formatDate, localDateKey, monthName } from './format';

export type PeriodKind = 'day' | 'week' | 'month' | 'year';

export const PERIOD_KINDS: readonly PeriodKind[] = ['day', 'week', 'month', 'year'];

export interface Period {
  kind: PeriodKind;
  /** Local midnight of the first calendar date that the period covers. */
  date: Date;
  start: Date;
  end: Date;
}

export interface DayOptions {
  /** Hour (0-23) at which a day begins. */
  dayStartHour: number;
  /** First day of the week: 0 Sunday, 1 Monday. */
  weekStart: number;
}

export const DEFAULT_DAY_OPTIONS: DayOptions = { dayStartHour: 0, weekStart: 1 };

function calendarDate(y: number, m: number, d: number): Date {
  return new Date(y, m, d, 0, 0, 0, 0);
}

function atHour(date: Date, dayOffset: number, hour: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + dayOffset, hour, 0, 0, 0);
}

/** The calendar date (at local midnight) of the day that holds the instant `t`. */
export function logicalDate(t: Date, dayStartHour: number): Date {
  const d = calendarDate(t.getFullYear(), t.getMonth(), t.getDate());
  if (t.getHours() < dayStartHour) d.setDate(d.getDate() - 1);
  return d;
}

/** The day, week, month or year that holds the calendar date `date`. */
export function periodOf(kind: PeriodKind, date: Date, opts: DayOptions): Period {
  const h = opts.dayStartHour;
  const day = calendarDate(date.getFullYear(), date.getMonth(), date.getDate());
  if (kind === 'day') {
    return { kind, date: day, start: atHour(day, 0, h), end: atHour(day, 1, h) };
  }
  if (kind === 'week') {
    const back = (day.getDay() - opts.weekStart + 7) % 7;
    const first = calendarDate(day.getFullYear(), day.getMonth(), day.getDate() - back);
    return { kind, date: first, start: atHour(first, 0, h), end: atHour(first, 7, h) };
  }
  const month = kind === 'month' ? day.getMonth() : 0;
  const first = calendarDate(day.getFullYear(), month, 1);
  const next =
    kind === 'month'
      ? calendarDate(day.getFullYear(), month + 1, 1)
      : calendarDate(day.getFullYear() + 1, 0, 1);
  return { kind, date: first, start: atHour(first, 0, h), end: atHour(next, 0, h) };
}

/** The period of the same kind `n` steps later (earlier for negative `n`). */
export function shiftPeriod(p: Period, n: number, opts: DayOptions): Period {
  const d = p.date;
  if (p.kind === 'day')
    return periodOf('day', calendarDate(d.getFullYear(), d.getMonth(), d.getDate() + n), opts);
  if (p.kind === 'week')
    return periodOf('week', calendarDate(d.getFullYear(), d.getMonth(), d.getDate() + 7 * n), opts);
  if (p.kind === 'month')
    return periodOf('month', calendarDate(d.getFullYear(), d.getMonth() + n, 1), opts);
  return periodOf('year', calendarDate(d.getFullYear() + n, 0, 1), opts);
}

/** How a sentence names the period: "on this day", "in this week", "in this month", "in this
 * year". */
export function inThisPeriod(kind: PeriodKind): string {
  return kind === 'day' ? 'on this day' : `in this ${kind}`;
}

/** Whether the whole period lies after `now` (nothing can have been recorded in it yet). */
export function isFuture(p: { start: Date }, now: Date): boolean {
  return p.start.getTime() > now.getTime();
}

/** Whether the next period would lie wholly after `now`: the period holds `now` or is later. */
export function isLatest(p: { end: Date }, now: Date): boolean {
  return p.end.getTime() > now.getTime();
}

/** Whether the period holds the instant `now`. */
export function containsNow(p: Period, now: Date): boolean {
  return p.start.getTime() <= now.getTime() && now.getTime() < p.end.getTime();
}

export interface SubPeriod {
  start: Date;
  end: Date;
  /** Short, for an axis: "04", "Mon 5", "30 Dec". */
  label: string;
  /** Long, for a tooltip, when the label alone does not say which part it is. */
  title?: string;
}

/** The bars of the period's breakdown chart: the hours of a day (23 or 25 on a daylight saving
 * change), the days of a week or month, or the weeks of a year (see yearWeeks). */
export function subPeriods(p: Period, opts: DayOptions): SubPeriod[] {
  if (p.kind === 'year') return yearWeeks(p, opts);
  const out: SubPeriod[] = [];
  if (p.kind === 'day') {
    for (let t = p.start.getTime(); t < p.end.getTime(); t += 3600_000) {
      const start = new Date(t);
      const end = new Date(Math.min(t + 3600_000, p.end.getTime()));
      out.push({ start, end, label: String(start.getHours()).padStart(2, '0') });
    }
    return out;
  }
  for (let i = 0; ; i++) {
    const start = atHour(p.date, i, opts.dayStartHour);
    if (start.getTime() >= p.end.getTime()) break;
    const end = atHour(p.date, i + 1, opts.dayStartHour);
    const day = calendarDate(p.date.getFullYear(), p.date.getMonth(), p.date.getDate() + i);
    const label =
      p.kind === 'week'
        ? `${['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'][day.getDay()]} ${day.getDate()}`
        : String(day.getDate());
    out.push({ start, end, label });
  }
  return out;
}

/** The weeks (as the options cut them) of the year `p`, cut at the year's bounds: the first
 * may begin on 1 January and the last may end on 31 December, so that the weeks together are
 * the year, no more and no less. Labelled by their first day ("30 Dec"), titled by their dates
 * ("1 – 4 Jan 2026"). */
export function yearWeeks(p: Period, opts: DayOptions): SubPeriod[] {
  const out: SubPeriod[] = [];
  const year = p.date.getFullYear();
  let first = p.date;
  while (first.getFullYear() === year) {
    const week = periodOf('week', first, opts);
    const next = calendarDate(
      week.date.getFullYear(),
      week.date.getMonth(),
      week.date.getDate() + 7,
    );
    const last = next.getFullYear() === year ? next : calendarDate(year + 1, 0, 1);
    const lastDay = calendarDate(last.getFullYear(), last.getMonth(), last.getDate() - 1);
    out.push({
      start: atHour(first, 0, opts.dayStartHour),
      end: atHour(last, 0, opts.dayStartHour),
      label: `${first.getDate()} ${monthName(first.getMonth()).slice(0, 3)}`,
      title: rangeLabel(first, lastDay),
    });
    first = last;
  }
  return out;
}

/** The day that a view looks at, moved by `n` periods of `kind`: by days, by weeks, or to the
 * same day of another month or year (the month's last day when that month is shorter). */
export function shiftDay(kind: PeriodKind, day: Date, n: number): Date {
  const y = day.getFullYear();
  const m = day.getMonth();
  const d = day.getDate();
  if (kind === 'day') return calendarDate(y, m, d + n);
  if (kind === 'week') return calendarDate(y, m, d + 7 * n);
  const months = kind === 'month' ? n : 12 * n;
  const length = calendarDate(y, m + months + 1, 0).getDate();
  return calendarDate(y, m + months, Math.min(d, length));
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** ISO 8601 text of an instant with the local UTC offset of that instant:
 * "2024-03-31T04:00:00+02:00". */
export function isoLocal(d: Date): string {
  const off = -d.getTimezoneOffset();
  const sign = off >= 0 ? '+' : '-';
  const abs = Math.abs(off);
  const date = localDateKey(d);
  const time = `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
  const ms = d.getMilliseconds();
  const frac = ms ? `.${String(ms).padStart(3, '0')}` : '';
  return `${date}T${time}${frac}${sign}${pad2(Math.floor(abs / 60))}:${pad2(abs % 60)}`;
}

/** A period in the server's period form, "start/end". */
export function periodText(p: { start: Date; end: Date }): string {
  return `${isoLocal(p.start)}/${isoLocal(p.end)}`;
}

/** Reads "YYYY-MM-DD" as a local calendar date; null when it is not a valid date. */
export function parseDateKey(s: string | null | undefined): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s ?? '');
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const out = calendarDate(y, mo, d);
  return out.getFullYear() === y && out.getMonth() === mo && out.getDate() === d ? out : null;
}

/** Reads one period text "start/end" into two instants; null when it is not one. */
export function parsePeriodText(s: string): { start: Date; end: Date } | null {
  const parts = s.trim().split('/');
  if (parts.length < 2) return null;
  const start = new Date(parts[0]);
  const end = new Date(parts[1]);
  if (Number.isNaN(start.getTime()) || Number.isNaN(end.getTime())) return null;
  return { start, end };
}

/** "Mon 5 Feb 2024", "5 – 11 Feb 2024", "February 2024" or "2024". */
export function periodLabel(p: Period): string {
  if (p.kind === 'day') return formatDate(p.date);
  if (p.kind === 'year') return String(p.date.getFullYear());
  if (p.kind === 'month') return `${monthName(p.date.getMonth())} ${p.date.getFullYear()}`;
  return rangeLabel(
    p.date,
    calendarDate(p.date.getFullYear(), p.date.getMonth(), p.date.getDate() + 6),
  );
}

/** The label for a phone's width: "Mon 5 Feb" (with the year, "5 Feb 2023", outside the year of
 * `now`), "5 – 11 Feb" or "29 Jan – 4 Feb", "Feb 2024" or "2024". */
export function periodShortLabel(p: Period, now: Date = new Date()): string {
  const short = (d: Date) => `${d.getDate()} ${monthName(d.getMonth()).slice(0, 3)}`;
  if (p.kind === 'year') return String(p.date.getFullYear());
  if (p.kind === 'month')
    return `${monthName(p.date.getMonth()).slice(0, 3)} ${p.date.getFullYear()}`;
  if (p.kind === 'day')
    return p.date.getFullYear() === now.getFullYear()
      ? formatDate(p.date).replace(/ \d{4}$/, '')
      : `${short(p.date)} ${p.date.getFullYear()}`;
  const last = calendarDate(p.date.getFullYear(), p.date.getMonth(), p.date.getDate() + 6);
  return last.getMonth() === p.date.getMonth()
    ? `${p.date.getDate()} – ${short(last)}`
    : `${short(p.date)} – ${short(last)}`;
}

/** "5 – 11 Feb 2024", "29 Jan – 4 Feb 2024", "30 Dec 2024 – 5 Jan 2025" for the dates `first`
 * to `last`, both included. */
export function rangeLabel(first: Date, last: Date): string {
  if (localDateKey(first) === localDateKey(last)) return formatDate(first);
  const short = (d: Date) => monthName(d.getMonth()).slice(0, 3);
  if (last.getFullYear() !== first.getFullYear()) {
    return `${first.getDate()} ${short(first)} ${first.getFullYear()} – ${last.getDate()} ${short(last)} ${last.getFullYear()}`;
  }
  if (last.getMonth() !== first.getMonth()) {
    return `${first.getDate()} ${short(first)} – ${last.getDate()} ${short(last)} ${last.getFullYear()}`;
  }
  return `${first.getDate()} – ${last.getDate()} ${short(last)} ${last.getFullYear()}`;
}

// Words and numbers as a person reads them: counts and hours with the locale's separators,
// errors in the server's words, and how a period is named.
import { describe, expect, it } from 'vitest';
import { ApiError, errorFromAnswer } from '../../src/api';
import {
  inThisPeriod,
  isFuture,
  isLatest,
  parseDateKey,
  periodOf,
  periodShortLabel,
  type DayOptions,
  type PeriodKind,
} from '../../src/dates';
import { errorKindText, errorMessage } from '../../src/errors';
import { formatCount, formatDuration, formatEvents } from '../../src/format';

describe('numbers with the locale separators', () => {
  it.each([
    ['en-GB', 3168114, '3,168,114', '3,168,114 events'],
    ['de-DE', 3168114, '3.168.114', '3.168.114 events'],
    ['en-GB', 999, '999', '999 events'],
    ['en-GB', 1, '1', '1 event'],
    ['fr-FR', 12000, '12\u202f000', '12\u202f000 events'],
  ])('%s %s', (locale, n, count, events) => {
    expect(formatCount(n, locale)).toBe(count);
    expect(formatEvents(n, locale)).toBe(events);
  });
  it.each([
    ['en-GB', (2453 * 60 + 57) * 60, '2,453h 57m'],
    ['de-DE', (2453 * 60 + 57) * 60, '2.453h 57m'],
    ['en-GB', 26 * 3600 + 5 * 60, '26h 05m'],
  ])('hours in %s', (locale, seconds, text) => {
    expect(formatDuration(seconds, locale)).toBe(text);
  });
});

describe('errors in the server words', () => {
  it.each([
    [
      'a query error names its kind in words',
      500,
      '{"type": "QueryInterpretException", "message": "Tried to reference variable \'nope\'"}',
      "Tried to reference variable 'nope'",
      'The query cannot be run:',
    ],
    [
      'a class name in front of the message goes',
      500,
      '{"message": "hl::transform::RegexError: Invalid regular expression \'(\'", "exception": "hl::transform::RegexError"}',
      "Invalid regular expression '('",
      null,
    ],
    ['plain text stays as it is', 400, 'the body is not JSON', 'the body is not JSON', null],
    [
      'an empty 500 gets words, not a status',
      500,
      '',
      'The server could not answer; its log (Server view) may say why.',
      null,
    ],
    ['an empty 404', 404, '', 'The server does not know this address.', null],
  ])('%s', (_name, status, body, message, kind) => {
    const e = errorFromAnswer(status, body);
    expect(e).toBeInstanceOf(ApiError);
    expect(e.status).toBe(status);
    const shown = errorMessage(e);
    expect(shown).toBe(message);
    expect(shown).not.toMatch(/HTTP|Exception|Error:|\b500\b/);
    expect(e.type ? errorKindText(e.type) : null).toBe(kind);
  });
  it('a program error loses its class name too', () => {
    expect(errorMessage(new TypeError('x is undefined'))).toBe('x is undefined');
    expect(errorMessage('TypeError: y is null')).toBe('y is null');
  });
});

describe('periods in words', () => {
  const opts: DayOptions = { dayStartHour: 0, weekStart: 1 };
  const now = new Date(2027, 0, 3, 21, 0); // Sunday 3 January 2027, evening
  const at = (kind: PeriodKind, key: string) => periodOf(kind, parseDateKey(key)!, opts);
  it.each([
    ['day', 'on this day'],
    ['week', 'in this week'],
    ['month', 'in this month'],
    ['year', 'in this year'],
  ] as [PeriodKind, string][])('%s', (kind, words) => {
    expect(inThisPeriod(kind)).toBe(words);
  });
  it.each([
    // kind, date, future, latest (nothing after it yet), short label
    ['day', '2027-01-02', false, false, 'Sat 2 Jan'],
    ['day', '2027-01-03', false, true, 'Sun 3 Jan'],
    ['day', '2027-01-04', true, true, 'Mon 4 Jan'],
    ['week', '2027-01-03', false, true, '28 Dec – 3 Jan'],
    ['week', '2026-12-16', false, false, '14 – 20 Dec'],
    ['month', '2026-12-01', false, false, 'Dec 2026'],
    ['year', '2027-01-01', false, true, '2027'],
    ['year', '2028-06-01', true, true, '2028'],
    ['day', '2026-12-14', false, false, '14 Dec 2026'],
  ] as [PeriodKind, string, boolean, boolean, string][])(
    '%s of %s',
    (kind, key, future, latest, short) => {
      const p = at(kind, key);
      expect(isFuture(p, now)).toBe(future);
      expect(isLatest(p, now)).toBe(latest);
      expect(periodShortLabel(p, now)).toBe(short);
    },
  );
});

import { describe, expect, it } from 'vitest';
import {
  formatAgo,
  formatBytes,
  formatDuration,
  formatDurationShort,
  formatShare,
} from '../../src/format';

describe('formatDuration', () => {
  const cases: [string, number, string][] = [
    ['zero', 0, '0s'],
    ['negative', -5, '0s'],
    ['not a number', Number.NaN, '0s'],
    ['infinite', Number.POSITIVE_INFINITY, '0s'],
    ['under a second rounds to zero seconds', 0.4, '0s'],
    ['seconds', 42, '42s'],
    ['seconds round half up', 59.5, '1m'],
    ['whole minute', 60, '1m'],
    ['minutes and seconds under ten minutes', 330, '5m 30s'],
    ['seconds padded', 65, '1m 05s'],
    ['ten minutes drops seconds', 600, '10m'],
    ['minutes round to nearest', 45 * 60 + 31, '46m'],
    ['just under an hour rounds up to an hour', 3599, '1h 00m'],
    ['hours pad minutes', 2 * 3600 + 5 * 60, '2h 05m'],
    ['hours past a day stay hours', 26 * 3600 + 30 * 60, '26h 30m'],
    ['fractional seconds from the server', 7512.345678, '2h 05m'],
  ];
  it.each(cases)('%s', (_name, input, expected) => {
    expect(formatDuration(input)).toBe(expected);
  });
});

describe('formatDurationShort', () => {
  const cases: [number, string][] = [
    [0, '0'],
    [20, '20s'],
    [90, '2m'],
    [3600, '1h'],
    [5400, '1h 30m'],
  ];
  it.each(cases)('%s seconds', (input, expected) => {
    expect(formatDurationShort(input)).toBe(expected);
  });
});

describe('formatShare', () => {
  it.each([
    [0, 100, '0%'],
    [1, 0, '0%'],
    [0.5, 100, '<1%'],
    [42.4, 100, '42%'],
    [100, 100, '100%'],
  ])('%s of %s', (part, total, expected) => {
    expect(formatShare(part, total)).toBe(expected);
  });
});

describe('formatAgo and formatBytes', () => {
  const now = new Date('2024-02-05T12:00:00Z');
  it.each([
    ['2024-02-05T11:59:30Z', 'just now'],
    ['2024-02-05T11:55:00Z', '5 min ago'],
    ['2024-02-05T09:00:00Z', '3 h ago'],
    ['2024-02-04T11:00:00Z', '1 day ago'],
    ['2024-02-01T12:00:00Z', '4 days ago'],
  ])('%s', (then, expected) => {
    expect(formatAgo(new Date(then), now)).toBe(expected);
  });
  it.each([
    [512, '512 B'],
    [12_345, '12.3 kB'],
    [1_400_000, '1.4 MB'],
  ])('%s bytes', (n, expected) => {
    expect(formatBytes(n)).toBe(expected);
  });
});

import { describe, expect, it } from 'vitest';
import { niceStep } from '../../src/axis';

describe('niceStep', () => {
  const cases: [string, number, number][] = [
    ['nothing', 0, 60],
    ['five minutes fit five lines of a minute', 300, 60],
    ['just over five minutes', 301, 120],
    ['an hour', 3600, 900],
    ['five hours', 5 * 3600, 3600],
    ['a working day', 9 * 3600, 7200],
    ['five days', 5 * 86400, 86400],
    ['past the largest step: whole days', 11 * 86400, 3 * 86400],
  ];
  it.each(cases)('%s', (_name, max, expected) => {
    const step = niceStep(max);
    expect(step).toBe(expected);
    expect(max / step).toBeLessThanOrEqual(5);
  });
});

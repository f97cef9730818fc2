import { describe, expect, it } from 'vitest';
import { laneBars, type Span } from '../../src/bars';

const span = (start: number, end: number, color: string, index: number): Span => ({
  start,
  end,
  color,
  index,
});

describe('laneBars', () => {
  // A window of 0..1000 ms drawn 100 columns wide: a column is 10 ms, a bar of its own 20 ms.
  const CASES: [string, Span[], [number, number, string, number, number][]][] = [
    [
      'long spans stay as they are',
      [span(0, 100, 'a', 0), span(100, 300, 'b', 1)],
      [
        [0, 100, 'a', 0, 1],
        [100, 300, 'b', 1, 1],
      ],
    ],
    [
      'short spans in one column take the colour with most time, told by its longest span',
      [span(0, 2, 'a', 0), span(2, 5, 'b', 1), span(5, 9, 'b', 2)],
      [[0, 9, 'b', 2, 3]],
    ],
    [
      'neighbouring columns of one colour are one bar',
      [span(0, 6, 'a', 0), span(6, 8, 'b', 1), span(10, 16, 'a', 2), span(20, 25, 'a', 3)],
      [[0, 25, 'a', 0, 4]],
    ],
    [
      'a column of another colour ends the bar',
      [span(0, 6, 'a', 0), span(10, 11, 'c', 1), span(20, 25, 'a', 2)],
      [
        [0, 6, 'a', 0, 1],
        [10, 11, 'c', 1, 1],
        [20, 25, 'a', 2, 1],
      ],
    ],
    [
      'a long span between short ones keeps its place',
      [span(0, 5, 'a', 0), span(5, 60, 'b', 1), span(60, 63, 'a', 2)],
      [
        [0, 5, 'a', 0, 1],
        [5, 60, 'b', 1, 1],
        [60, 63, 'a', 2, 1],
      ],
    ],
    [
      'spans outside the window go, the rest are cut to it',
      [
        span(-500, -100, 'a', 0),
        span(-50, 40, 'b', 1),
        span(990, 1200, 'c', 2),
        span(1300, 1400, 'd', 3),
      ],
      [
        [0, 40, 'b', 1, 1],
        [990, 1000, 'c', 2, 1],
      ],
    ],
  ];
  it.each(CASES)('%s', (_name, spans, bars) => {
    expect(
      laneBars(spans, 0, 1000, 100).map((b) => [b.start, b.end, b.color, b.index, b.count]),
    ).toEqual(bars);
  });

  it('a day of 20,000 events is at most a few bars per column, and every event is counted', () => {
    const day = 86_400_000;
    const spans = Array.from({ length: 20_000 }, (_, i) =>
      span((i * day) / 20_000, ((i + 1) * day) / 20_000, `c${(i * 7) % 8}`, i),
    );
    const bars = laneBars(spans, 0, day, 1000);
    expect(bars.length).toBeLessThanOrEqual(1000);
    expect(bars.reduce((n, b) => n + b.count, 0)).toBe(20_000);
    // Zoomed in to a tenth of an hour, every event is a bar of its own.
    const close = laneBars(spans, 0, 360_000, 1000);
    expect(close.every((b) => b.count === 1)).toBe(true);
    expect(close.length).toBe(Math.ceil(360_000 / (day / 20_000)));
  });
});

import { describe, expect, it } from 'vitest';
import type { TabData } from '../../src/model';
import { MAX_GAP_MS, MIN_RESEND_MS, plan, PULSE_SLACK_SECONDS, type Last } from '../../src/plan';

const page = (url: string): TabData => ({
  url,
  title: url,
  audible: false,
  incognito: false,
  tabCount: 1,
});
const last = (url: string, at: number): Last => ({ data: page(url), at });
const T = 1_000_000;

describe('plan', () => {
  it.each<[string, Last | null, TabData | null, [string, number][], Last | null]>([
    ['nothing before, nothing now', null, null, [], null],
    ['first report', null, page('a'), [['a', 0]], last('a', T)],
    [
      'same page again re-sends with a pulse time over the gap',
      last('a', T - 15_000),
      page('a'),
      [['a', 15 + PULSE_SLACK_SECONDS]],
      last('a', T),
    ],
    [
      'same page moments later sends nothing yet',
      last('a', T - MIN_RESEND_MS + 1),
      page('a'),
      [],
      last('a', T - MIN_RESEND_MS + 1),
    ],
    [
      'a change closes the old page now, then opens the new one',
      last('a', T - 4_000),
      page('b'),
      [
        ['a', 4 + PULSE_SLACK_SECONDS],
        ['b', 0],
      ],
      last('b', T),
    ],
    [
      'focus lost closes the page',
      last('a', T - 3_000),
      null,
      [['a', 3 + PULSE_SLACK_SECONDS]],
      null,
    ],
    [
      'after a long gap nothing is carried over',
      last('a', T - MAX_GAP_MS - 1),
      page('a'),
      [['a', 0]],
      last('a', T),
    ],
    [
      'after a long gap a change does not close the old page',
      last('a', T - MAX_GAP_MS - 1),
      page('b'),
      [['b', 0]],
      last('b', T),
    ],
    ['a clock that went back is a gap', last('a', T + 60_000), page('a'), [['a', 0]], last('a', T)],
  ])('%s', (_name, before, current, beats, after) => {
    const p = plan(before, current, T);
    expect(p.beats.map((b) => [b.data.url, b.pulsetime])).toEqual(beats);
    for (const b of p.beats) expect([b.start, b.duration]).toEqual([T, 0]);
    expect(p.last).toEqual(after);
  });
});

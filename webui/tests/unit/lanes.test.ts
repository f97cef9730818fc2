import { describe, expect, it } from 'vitest';
import type { BucketInfo } from '../../src/api';
import {
  eventColor,
  eventLabel,
  laneNames,
  laneOrder,
  LEGEND_COLORS,
  legendEntries,
  OTHER_COLOR,
} from '../../src/lanes';

function bucket(id: string, type: string, hostname: string): BucketInfo {
  return { id, type, hostname, client: 'test', created: '2024-01-01T00:00:00Z' };
}

describe('laneOrder', () => {
  it('orders by host, then window, away status, browser, the rest, then id', () => {
    const input = [
      bucket('z-other', 'app.editor.activity', 'alpha'),
      bucket('web-b', 'web.tab.current', 'alpha'),
      bucket('afk', 'afkstatus', 'alpha'),
      bucket('win-2', 'currentwindow', 'alpha'),
      bucket('win-1', 'currentwindow', 'alpha'),
      bucket('a-win', 'currentwindow', 'beta'),
      bucket('nohost', 'afkstatus', ''),
    ];
    const copy = [...input];
    expect(laneOrder(input).map((b) => b.id)).toEqual([
      'nohost',
      'win-1',
      'win-2',
      'afk',
      'web-b',
      'z-other',
      'a-win',
    ]);
    expect(input).toEqual(copy); // the caller's list keeps its order
  });
});

describe('eventLabel', () => {
  const cases: { name: string; type: string; data: Record<string, unknown>; expected: string }[] = [
    { name: 'away status', type: 'afkstatus', data: { status: 'afk' }, expected: 'afk' },
    { name: 'away status missing', type: 'afkstatus', data: {}, expected: '' },
    {
      name: 'application before title',
      type: 'currentwindow',
      data: { title: 'Inbox', app: 'Mail' },
      expected: 'Mail',
    },
    {
      name: 'web page by host name',
      type: 'web.tab.current',
      data: { url: 'https://docs.example.org/a?b=c', title: 'Docs' },
      expected: 'docs.example.org',
    },
    {
      name: 'a URL that does not parse stays as it is',
      type: 'web.tab.current',
      data: { url: 'not a url' },
      expected: 'not a url',
    },
    {
      name: 'URL without a host name',
      type: 'web.tab.current',
      data: { url: 'about:blank' },
      expected: 'about:blank',
    },
    { name: 'title alone', type: 'x', data: { title: 'Notes' }, expected: 'Notes' },
    { name: 'first text value', type: 'x', data: { n: 3, file: 'a.cc' }, expected: 'a.cc' },
    { name: 'no text at all', type: 'x', data: { n: 3 }, expected: '' },
  ];
  it.each(cases)('$name', ({ type, data, expected }) => {
    expect(eventLabel(type, data)).toBe(expected);
  });
});

describe('eventColor', () => {
  it('gives away and present fixed colours, and anything else the colour of its label', () => {
    expect(eventColor('afkstatus', 'afk')).not.toBe(eventColor('afkstatus', 'not-afk'));
    expect(eventColor('afkstatus', 'afk')).toBe(eventColor('afkstatus', 'afk'));
    expect(eventColor('currentwindow', 'afk')).toBe(eventColor('web.tab.current', 'afk'));
  });
});

describe('laneNames', () => {
  const laptop = [
    bucket('hl-watcher-window_laptop', 'currentwindow', 'laptop'),
    bucket('hl-watcher-afk_laptop', 'afkstatus', 'laptop'),
    bucket('hl-watcher-web-firefox_laptop', 'web.tab.current', 'laptop'),
    bucket('hl-watcher-web_laptop', 'web.tab.current', 'laptop'),
    bucket('my-editor_laptop', 'app.editor.activity', 'laptop'),
  ];
  it.each([
    [
      'one host: full names, and short ones without the host',
      laptop,
      [
        ['laptop · windows', 'windows'],
        ['laptop · away', 'away'],
        ['Firefox on laptop', 'Firefox'],
        ['Browser on laptop', 'Browser'],
        ['my-editor_laptop', 'my-editor_laptop'],
      ],
    ],
    [
      'several hosts: short names put the kind first and cut the host where it stays apart',
      [
        bucket('w1', 'currentwindow', 'workstation-berlin'),
        bucket('w2', 'currentwindow', 'workstation-bonn'),
        bucket('web', 'web.tab.current', 'workstation-bonn'),
        bucket('w3', 'currentwindow', 'pi'),
        bucket('a4', 'afkstatus', 'laptop-of-anna'),
      ],
      [
        ['workstation-berlin · windows', 'windows · workstation-be…'],
        ['workstation-bonn · windows', 'windows · workstation-bo…'],
        ['Browser on workstation-bonn', 'Browser · workstation-bo…'],
        ['pi · windows', 'windows · pi'],
        ['laptop-of-anna · away', 'away · laptop-of-anna'],
      ],
    ],
    [
      'two lanes of one kind on a host are told apart by their ids',
      [
        bucket('hl-watcher-window_a', 'currentwindow', 'a'),
        bucket('old-window_a', 'currentwindow', 'a'),
      ],
      [
        ['a · windows (hl-watcher-window_a)', 'windows (hl-watcher-window_a)'],
        ['a · windows (old-window_a)', 'windows (old-window_a)'],
      ],
    ],
  ])('%s', (_name, buckets, expected) => {
    const names = laneNames(buckets);
    expect(names.map((n) => [n.name, n.short])).toEqual(expected);
    expect(new Set(names.map((n) => n.short)).size).toBe(names.length);
  });
});

describe('legendEntries', () => {
  const ev = (duration: number, data: Record<string, unknown>) => ({ duration, data });
  it('gives the labels with the most time colours of their own, and the others one colour', () => {
    const apps = Array.from({ length: LEGEND_COLORS.length + 2 }, (_, i) => `app${i}`);
    const lanes = [
      {
        bucket: bucket('w', 'currentwindow', 'h'),
        events: [...apps.map((app, i) => ev(100 - i, { app })), ev(10, { app: 'app0' })],
      },
      { bucket: bucket('a', 'afkstatus', 'h'), events: [ev(1000, { status: 'afk' })] },
      {
        bucket: bucket('b', 'web.tab.current', 'h'),
        events: [ev(95.5, { url: 'https://example.org/x' })],
      },
    ];
    const { entries, more, colorOf } = legendEntries(lanes);
    expect(entries.slice(0, 5).map((e) => [e.label, e.seconds])).toEqual([
      ['app0', 110],
      ['app1', 99],
      ['app2', 98],
      ['app3', 97],
      ['app4', 96],
    ]);
    expect(entries[5].label).toBe('example.org');
    expect(entries).toHaveLength(LEGEND_COLORS.length);
    expect(new Set(entries.map((e) => e.color)).size).toBe(entries.length);
    entries.forEach((e) => expect(colorOf(e.label)).toBe(e.color));
    expect(more).toBe(3);
    expect(colorOf(apps.at(-1)!)).toBe(OTHER_COLOR);
    expect(entries.map((e) => e.label)).not.toContain('afk');
  });
  it("keeps the away lane's colours out of the legend's", () => {
    for (const c of [eventColor('afkstatus', 'afk'), eventColor('afkstatus', 'not-afk')])
      expect([...LEGEND_COLORS, OTHER_COLOR]).not.toContain(c);
  });
});

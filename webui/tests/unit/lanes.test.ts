import { describe, expect, it } from 'vitest';
import type { BucketInfo } from '../../src/api';
import { eventColor, eventLabel, laneOrder } from '../../src/lanes';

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

import { describe, expect, it } from 'vitest';
import {
  cleanUrl,
  EXCLUDED,
  isExcluded,
  MAX_URL_LENGTH,
  normaliseDomain,
  tabData,
  type TabView,
} from '../../src/privacy';
import { DEFAULT_SETTINGS, type Settings } from '../../src/settings';

describe('cleanUrl', () => {
  it.each([
    ['plain address stays', 'https://example.org/a?b=1#c', 'https://example.org/a?b=1#c'],
    ['user and password removed', 'https://joe:secret@example.org/x', 'https://example.org/x'],
    ['user alone removed', 'ftp://joe@files.example.org/', 'ftp://files.example.org/'],
    ['browser pages stay', 'chrome://newtab/', 'chrome://newtab/'],
    ['not a URL stays', 'not a url', 'not a url'],
  ])('%s', (_name, input, expected) => {
    expect(cleanUrl(input)).toBe(expected);
  });

  it('cuts long addresses', () => {
    const long = `data:text/plain,${'x'.repeat(10_000)}`;
    expect(cleanUrl(long)).toHaveLength(MAX_URL_LENGTH);
    expect(cleanUrl(long)).toBe(long.slice(0, MAX_URL_LENGTH));
  });
});

describe('normaliseDomain', () => {
  it.each([
    ['bare host', 'example.org', 'example.org'],
    ['upper case and spaces', '  Example.ORG ', 'example.org'],
    ['full address', 'https://Mail.Example.org/inbox?x=1', 'mail.example.org'],
    ['wildcard', '*.example.org', 'example.org'],
    ['leading dot', '.example.org', 'example.org'],
    ['port dropped', 'localhost:8080', 'localhost'],
    ['international name', 'bücher.example', 'xn--bcher-kva.example'],
    ['empty', '   ', null],
    ['only a scheme', 'https://', null],
    ['space inside', 'exa mple.org', null],
  ])('%s', (_name, input, expected) => {
    expect(normaliseDomain(input)).toBe(expected);
  });
});

describe('isExcluded', () => {
  const list = ['example.org', 'https://mail.other.net/', 'bad entry', '*.wild.io'];
  it.each([
    ['the domain itself', 'example.org', true],
    ['a subdomain', 'www.example.org', true],
    ['a deeper subdomain', 'a.b.example.org', true],
    ['a lookalike suffix', 'notexample.org', false],
    ['a lookalike prefix', 'example.org.evil.com', false],
    ['entry given as address', 'mail.other.net', true],
    ['parent of an entry', 'other.net', false],
    ['wildcard entry covers its base', 'wild.io', true],
    ['no host', '', false],
  ])('%s', (_name, host, expected) => {
    expect(isExcluded(host, list)).toBe(expected);
  });
});

describe('tabData', () => {
  const settings = (change: Partial<Settings> = {}): Settings => ({
    ...DEFAULT_SETTINGS,
    excluded: ['secret.example'],
    ...change,
  });
  const tab = (change: Partial<TabView> = {}): TabView => ({
    url: 'https://news.example/today',
    title: 'Today',
    audible: false,
    incognito: false,
    ...change,
  });
  it.each<[string, TabView, Settings, object | null]>([
    [
      'an ordinary tab',
      tab(),
      settings(),
      {
        url: 'https://news.example/today',
        title: 'Today',
        audible: false,
        incognito: false,
        tabCount: 3,
      },
    ],
    [
      'an audible tab',
      tab({ audible: true }),
      settings(),
      {
        url: 'https://news.example/today',
        title: 'Today',
        audible: true,
        incognito: false,
        tabCount: 3,
      },
    ],
    [
      'a tab still loading reports where it goes',
      tab({ url: '', pendingUrl: 'https://news.example/next', title: '' }),
      settings(),
      {
        url: 'https://news.example/next',
        title: '',
        audible: false,
        incognito: false,
        tabCount: 3,
      },
    ],
    ['a tab without any address is not reported', tab({ url: '', title: '' }), settings(), null],
    [
      'an excluded domain',
      tab({ url: 'https://secret.example/x', title: 'Private' }),
      settings(),
      { url: EXCLUDED, title: EXCLUDED, audible: false, incognito: false, tabCount: 3 },
    ],
    [
      'a subdomain of an excluded domain',
      tab({ url: 'https://a.secret.example/', title: 'Private' }),
      settings(),
      { url: EXCLUDED, title: EXCLUDED, audible: false, incognito: false, tabCount: 3 },
    ],
    [
      'credentials never leave',
      tab({ url: 'https://me:pw@news.example/' }),
      settings(),
      {
        url: 'https://news.example/',
        title: 'Today',
        audible: false,
        incognito: false,
        tabCount: 3,
      },
    ],
    ['incognito skipped by default', tab({ incognito: true }), settings(), null],
    [
      'incognito as domain only',
      tab({ incognito: true, url: 'https://news.example:8443/today?q=1' }),
      settings({ incognito: 'domain' }),
      {
        url: 'https://news.example:8443/',
        title: 'news.example',
        audible: false,
        incognito: true,
        tabCount: 3,
      },
    ],
    [
      'incognito and excluded',
      tab({ incognito: true, url: 'https://secret.example/' }),
      settings({ incognito: 'domain' }),
      { url: EXCLUDED, title: EXCLUDED, audible: false, incognito: true, tabCount: 3 },
    ],
  ])('%s', (_name, t, s, expected) => {
    expect(tabData(t, s, 3)).toEqual(expected);
  });

  it('keeps the key order the server stores', () => {
    expect(Object.keys(tabData(tab(), settings(), 1)!)).toEqual([
      'url',
      'title',
      'audible',
      'incognito',
      'tabCount',
    ]);
  });
});

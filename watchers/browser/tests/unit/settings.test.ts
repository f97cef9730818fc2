import { describe, expect, it } from 'vitest';
import { browserName } from '../../src/browser_name';
import {
  DEFAULT_SETTINGS,
  isPaused,
  normaliseServerUrl,
  PAUSED_FOREVER,
  readSettings,
} from '../../src/settings';

describe('normaliseServerUrl', () => {
  it.each([
    ['default', 'http://127.0.0.1:5600', 'http://127.0.0.1:5600'],
    ['trailing slash', 'http://127.0.0.1:5600/', 'http://127.0.0.1:5600'],
    ['no scheme', 'localhost:5666', 'http://localhost:5666'],
    ['https with a path', ' https://tracker.example/hl/ ', 'https://tracker.example/hl'],
    ['upper-case host', 'HTTP://LocalHost:5600', 'http://localhost:5600'],
    ['other scheme', 'ftp://127.0.0.1', null],
    ['credentials', 'http://me:pw@127.0.0.1:5600', null],
    ['query', 'http://127.0.0.1:5600/?x=1', null],
    ['empty', '  ', null],
    ['bad port', 'http://127.0.0.1:99999', null],
  ])('%s', (_name, input, expected) => {
    expect(normaliseServerUrl(input)).toBe(expected);
  });
});

describe('readSettings', () => {
  it.each([
    ['nothing stored', undefined, DEFAULT_SETTINGS],
    ['not an object', 'x', DEFAULT_SETTINGS],
    [
      'all members',
      {
        serverUrl: 'http://localhost:5666/',
        incognito: 'domain',
        excluded: ['a.example', 3],
        pausedUntil: 42,
      },
      {
        serverUrl: 'http://localhost:5666',
        incognito: 'domain',
        excluded: ['a.example'],
        pausedUntil: 42,
      },
    ],
    [
      'bad members fall back',
      { serverUrl: 'nonsense://', incognito: 'all', excluded: 'a', pausedUntil: -1 },
      DEFAULT_SETTINGS,
    ],
  ])('%s', (_name, stored, expected) => {
    expect(readSettings(stored)).toEqual(expected);
  });

  it.each([
    ['not paused', 0, false],
    ['paused until later', 2000, true],
    ['pause over', 999, false],
    ['until resumed', PAUSED_FOREVER, true],
  ])('pause: %s', (_name, until, expected) => {
    expect(isPaused({ ...DEFAULT_SETTINGS, pausedUntil: until }, 1000)).toBe(expected);
  });
});

describe('browserName', () => {
  const b = (...names: string[]) => names.map((brand) => ({ brand }));
  it.each<[string, string | undefined, { brand: string }[] | undefined, string, string]>([
    [
      'Firefox',
      'Firefox',
      undefined,
      'Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0',
      'firefox',
    ],
    ['a Firefox fork', 'LibreWolf', undefined, '', 'librewolf'],
    ['Chromium', undefined, b('Chromium', 'Not=A?Brand'), '', 'chromium'],
    ['Chrome', undefined, b('Not)A;Brand', 'Google Chrome', 'Chromium'), '', 'chrome'],
    ['Edge', undefined, b('Microsoft Edge', 'Chromium'), '', 'edge'],
    ['Brave', undefined, b('Brave', 'Chromium'), '', 'brave'],
    [
      'no brands, Edge user agent',
      undefined,
      undefined,
      'Mozilla/5.0 Chrome/120.0 Safari/537.36 Edg/120.0',
      'edge',
    ],
    [
      'no brands, Chrome user agent',
      undefined,
      undefined,
      'Mozilla/5.0 Chrome/120.0 Safari/537.36',
      'chrome',
    ],
    ['nothing known', undefined, [], '', 'chromium'],
  ])('%s', (_name, firefox, brands, ua, expected) => {
    expect(browserName(firefox, brands, ua)).toBe(expected);
  });
});

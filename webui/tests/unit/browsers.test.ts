import { describe, expect, it } from 'vitest';
import {
  browserAppPattern,
  browserOfBucket,
  browserTitle,
  KNOWN_BROWSERS,
  windowBrowsersOf,
} from '../../src/browsers';
import { summaryQuery } from '../../src/query';

describe('browserOfBucket and browserTitle', () => {
  it.each([
    ['hl-watcher-web-firefox_laptop', 'firefox', 'Firefox'],
    ['hl-watcher-web-chrome_my_host', 'chrome', 'Chrome'],
    ['hl-watcher-web-firefox-esr_desk', 'firefox-esr', 'Firefox ESR'],
    ['hl-watcher-web-librewolf_desk', 'librewolf', 'Librewolf'],
    ['hl-watcher-web_laptop', null, 'Browser'],
    ['aw-watcher-web-firefox', null, 'Browser'],
  ])('%s names %s', (id, browser, title) => {
    expect(browserOfBucket(id)).toBe(browser);
    expect(browserTitle(browserOfBucket(id))).toBe(title);
  });
});

describe('browserAppPattern', () => {
  // The server's engine searches anywhere in the text, case-sensitively unless told otherwise;
  // JavaScript's RegExp without flags does the same for these patterns.
  const finds = (browsers: readonly string[], app: string) =>
    new RegExp(browserAppPattern(browsers)).test(app);
  it.each([
    [['firefox'], 'Firefox', true],
    [['firefox'], 'firefox-esr', true],
    [['firefox'], 'Firefox-esr', true],
    [['firefox'], 'org.mozilla.firefox', true],
    [['firefox'], 'firefoxy', false],
    [['firefox'], 'Chromium', false],
    [['chromium'], 'chromium', true],
    [['chromium'], 'Chromium-browser', true],
    [['chrome'], 'Google-chrome', true],
    [['chrome'], 'Chromium', false],
    [['chromium', 'firefox'], 'FIREFOX', true],
    [KNOWN_BROWSERS, 'Code', false],
    [KNOWN_BROWSERS, 'Terminal', false],
    [KNOWN_BROWSERS, 'Chromium', true],
  ])('%j in %s: %s', (browsers, app, expected) => {
    expect(finds(browsers, app)).toBe(expected);
  });
  it('needs no flag and no quote', () => {
    const p = browserAppPattern(KNOWN_BROWSERS);
    expect(p).not.toMatch(/["(]\?/);
    expect(p).not.toContain(';');
  });
});

describe('windowBrowsersOf', () => {
  it('takes the first word of the named browser, or every known browser', () => {
    expect(windowBrowsersOf('hl-watcher-web-firefox-esr_h')).toEqual(['firefox']);
    expect(windowBrowsersOf('hl-watcher-web_h')).toEqual(KNOWN_BROWSERS);
  });
});

describe('summaryQuery of browser buckets', () => {
  const host = {
    host: 'h',
    window: ['w'],
    afk: ['a'],
    web: ['hl-watcher-web-firefox_h', 'hl-watcher-web-chromium_h'],
  };
  const q = summaryQuery(host, [], 5).join('\n');
  it("cuts each browser's tabs to its own focused windows, before the away cut", () => {
    expect(q).toContain('active = flood(query_bucket("w"));');
    const web = q.split('\n').find((s) => s.startsWith('web = concat('))!;
    expect(web).toContain(
      `filter_period_intersect(flood(query_bucket("hl-watcher-web-firefox_h")), filter_keyvals_regex(active, "app", "${browserAppPattern(['firefox'])}"))`,
    );
    expect(web).toContain(
      `filter_period_intersect(flood(query_bucket("hl-watcher-web-chromium_h")), filter_keyvals_regex(active, "app", "${browserAppPattern(['chromium'])}"))`,
    );
    expect(q.indexOf('web = filter_period_intersect(web, present);')).toBeGreaterThan(
      q.indexOf(web),
    );
  });
  it('reads the uncut windows for the tabs: the away cut of the windows comes after', () => {
    const lines = q.split('\n');
    const webAt = lines.findIndex((s) => s.startsWith('web = concat('));
    const cutAt = lines.indexOf('active = filter_period_intersect(active, present);');
    expect(cutAt).toBeGreaterThan(webAt);
    expect(lines.filter((s) => s.startsWith('active = ')).length).toBe(3);
  });
});

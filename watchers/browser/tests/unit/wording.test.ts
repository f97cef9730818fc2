import { describe, expect, it } from 'vitest';
import { wordingFor, wordsOf } from '../../src/wording';

describe('wordingFor', () => {
  it.each([
    ['Firefox', 'firefox', true, 'private window', /about:addons/],
    ['a Firefox fork by its own name', 'librewolf', true, 'private window', /about:addons/],
    ['Chromium', 'chromium', false, 'incognito window', /chrome:\/\/extensions/],
    ['Chrome', 'chrome', false, 'incognito window', /chrome:\/\/extensions/],
    ['Edge', 'edge', false, 'InPrivate window', /edge:\/\/extensions/],
  ])('%s', (_name, browser, gecko, window, allowIn) => {
    const w = wordingFor(browser, gecko);
    expect(w.window).toBe(window);
    expect(w.allowIn).toMatch(allowIn);
  });

  it('tells each engine its own way to pin the button', () => {
    expect(wordingFor('firefox', true).pin).toMatch(/Pin to Toolbar/);
    expect(wordingFor('chromium', false).pin).toMatch(/the pin beside/);
  });
});

describe('wordsOf', () => {
  it.each([
    ['firefox', true, 'Private windows', 'private windows', 'a private window'],
    ['chromium', false, 'Incognito windows', 'incognito windows', 'an incognito window'],
    ['edge', false, 'InPrivate windows', 'InPrivate windows', 'an InPrivate window'],
  ])('%s', (browser, gecko, heading, inText, one) => {
    const words = wordsOf(wordingFor(browser, gecko));
    expect(words.Windows).toBe(heading);
    expect(words.windows).toBe(inText);
    expect(words['a-window']).toBe(one);
  });
});

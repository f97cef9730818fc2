// What each browser calls the things the watcher's pages talk about: its windows that keep no
// history (Firefox's "private windows", Chromium's "incognito"), where a person lets an extension
// into them, and how the toolbar button is pinned. Pure: the pages pass the browser's name.

export interface Wording {
  /** "private window", "incognito window", ... (singular, lower case) */
  window: string;
  /** The adjective for their tabs: "private", "incognito", ... */
  adjective: string;
  /** Where the person allows the extension in those windows. */
  allowIn: string;
  /** How the toolbar button is pinned. */
  pin: string;
}

const FIREFOX: Wording = {
  window: 'private window',
  adjective: 'private',
  allowIn:
    'open about:addons, choose Hourlight browser watcher and set “Run in Private Windows” to Allow',
  pin: 'click the Extensions button (the puzzle piece) at the right of the toolbar, then the gear beside Hourlight browser watcher, and choose “Pin to Toolbar”',
};

const CHROMIUM: Wording = {
  window: 'incognito window',
  adjective: 'incognito',
  allowIn:
    'open chrome://extensions, click “Details” under Hourlight browser watcher and switch on “Allow in Incognito”',
  pin: 'click the Extensions button (the puzzle piece) at the right of the toolbar, then the pin beside Hourlight browser watcher',
};

const EDGE: Wording = {
  ...CHROMIUM,
  window: 'InPrivate window',
  adjective: 'InPrivate',
  allowIn:
    'open edge://extensions, click “Details” under Hourlight browser watcher and tick “Allow in InPrivate”',
};

/** The wording for the browser named `browser` (as `browserName` gives it); `gecko` is true in
 * Firefox and the browsers built from it, whatever their name. */
export function wordingFor(browser: string, gecko: boolean): Wording {
  if (gecko) return FIREFOX;
  if (browser === 'edge') return EDGE;
  return CHROMIUM;
}

/** The words the pages' `data-word` elements name: "window", "a-window" ("an incognito
 * window"), "windows", "Windows" (to start a sentence or heading), "adjective", "allow-in" and
 * "pin". */
export function wordsOf(w: Wording): Record<string, string> {
  const windows = `${w.window}s`;
  return {
    window: w.window,
    'a-window': `${/^[aeiou]/i.test(w.window) ? 'an' : 'a'} ${w.window}`,
    windows,
    Windows: windows.charAt(0).toUpperCase() + windows.slice(1),
    adjective: w.adjective,
    'allow-in': w.allowIn,
    pin: w.pin,
  };
}

// Which browser a browser bucket records, and which window events are that browser's windows.
// The browser extension names its bucket "hl-watcher-web-<browser>_<host>" with a short browser
// name ("chromium", "chrome", "firefox", "firefox-esr", ...); the desktop watcher names a window
// by its application ("Chromium", "firefox-esr", "org.mozilla.firefox", "Google-chrome"). A tab
// counts only while a window of its own browser had the focus.

/** Browsers a bucket without a browser name (one written before buckets named their browser)
 * may belong to. */
export const KNOWN_BROWSERS: readonly string[] = [
  'chromium',
  'chrome',
  'firefox',
  'edge',
  'brave',
  'opera',
  'vivaldi',
  'librewolf',
  'waterfox',
  'epiphany',
  'falkon',
];

const NAMES: Record<string, string> = {
  chromium: 'Chromium',
  chrome: 'Chrome',
  firefox: 'Firefox',
  edge: 'Edge',
  brave: 'Brave',
  opera: 'Opera',
  vivaldi: 'Vivaldi',
};

/** The browser a browser bucket id names ("hl-watcher-web-firefox_laptop" gives "firefox"), or
 * null when the id names none ("hl-watcher-web_laptop", or an id of another form). */
export function browserOfBucket(id: string): string | null {
  const m = /^hl-watcher-web-([a-z0-9][a-z0-9-]*)_/i.exec(id);
  return m ? m[1].toLowerCase() : null;
}

/** The browser's name for people: "Firefox", "Chrome", "Firefox ESR" from "firefox-esr". */
export function browserTitle(browser: string | null): string {
  if (!browser) return 'Browser';
  return browser
    .split('-')
    .filter((w) => w)
    .map(
      (w, i) =>
        NAMES[w] ?? (i > 0 && w.length <= 3 ? w.toUpperCase() : w[0].toUpperCase() + w.slice(1)),
    )
    .join(' ');
}

function anyCase(text: string): string {
  let out = '';
  for (const c of text) {
    const lo = c.toLowerCase();
    const up = c.toUpperCase();
    if (lo !== up) out += `[${lo}${up}]`;
    else if (/[a-z0-9]/i.test(c)) out += c;
    else out += `\\${c}`;
  }
  return out;
}

/** A regular expression (no flags needed: case is spelt out) that finds, in an application
 * name, one of `browsers` as a whole word, in any case: "firefox" finds "Firefox",
 * "firefox-esr" and "org.mozilla.firefox" but not "firefoxy"; "chrome" finds "Google-chrome"
 * but not "Chromium". */
export function browserAppPattern(browsers: readonly string[]): string {
  const alts = [...new Set(browsers.map((b) => b.toLowerCase()))].map(anyCase).join('|');
  return `(^|[^A-Za-z0-9])(${alts})($|[^A-Za-z0-9])`;
}

/** The browser words whose windows a bucket's tabs may be seen in: the first word of the
 * browser its id names ("firefox" for "firefox-esr", whose windows may be called either), or,
 * when it names none, every known browser. */
export function windowBrowsersOf(id: string): readonly string[] {
  const named = browserOfBucket(id);
  return named ? [named.split('-')[0]] : KNOWN_BROWSERS;
}

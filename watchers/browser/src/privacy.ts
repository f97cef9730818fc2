// What a tab may say about itself: its URL made safe to store, excluded domains replaced by
// "excluded", and incognito tabs skipped or cut to their domain. Pure functions; the background
// worker applies them to every tab before a heartbeat is made.

import type { TabData } from './model';
import type { Settings } from './settings';

export const EXCLUDED = 'excluded';
/** Longer URLs (data: URLs, long query strings) are cut to this many characters. */
export const MAX_URL_LENGTH = 2048;

/** The fields of a browser tab that the watcher reads. */
export interface TabView {
  url?: string;
  pendingUrl?: string;
  title?: string;
  audible?: boolean;
  incognito: boolean;
}

/** The URL without user name and password, cut to `MAX_URL_LENGTH`; text that is no URL is
 * returned cut but otherwise unchanged. */
export function cleanUrl(url: string): string {
  let out = url;
  try {
    const u = new URL(url);
    if (u.username || u.password) {
      u.username = '';
      u.password = '';
      out = u.href;
    }
  } catch {
    // not a URL the platform parses: keep the text
  }
  return out.length > MAX_URL_LENGTH ? out.slice(0, MAX_URL_LENGTH) : out;
}

/** The lower-case host name of a URL ("" when it has none, as for about:blank). */
export function hostOf(url: string): string {
  try {
    return new URL(url).hostname.toLowerCase();
  } catch {
    return '';
  }
}

/** The host name an exclusion entry stands for: "https://Mail.Example.org/inbox",
 * "*.example.org" and "example.org:8080" become "mail.example.org", "example.org" and
 * "example.org"; null when the entry names no host. */
export function normaliseDomain(entry: string): string | null {
  let t = entry.trim().toLowerCase();
  t = t.replace(/^[a-z][a-z0-9+.-]*:\/\//, '').replace(/^\*?\.+/, '');
  t = t.split(/[/?#]/, 1)[0] ?? '';
  if (t === '') return null;
  try {
    const host = new URL(`http://${t}`).hostname;
    return host === '' ? null : host;
  } catch {
    return null;
  }
}

/** True when `host` is one of the excluded domains or lies below one of them. */
export function isExcluded(host: string, excluded: readonly string[]): boolean {
  if (host === '') return false;
  return excluded.some((entry) => {
    const d = normaliseDomain(entry);
    return d !== null && (host === d || host.endsWith(`.${d}`));
  });
}

/** The data a heartbeat reports for `tab`, or null when the tab is not reported (an incognito
 * tab while those are skipped, or a tab that has no URL yet). */
export function tabData(tab: TabView, settings: Settings, tabCount: number): TabData | null {
  const raw = tab.url || tab.pendingUrl || '';
  if (raw === '') return null;
  if (tab.incognito && settings.incognito === 'skip') return null;
  const base = { audible: tab.audible === true, incognito: tab.incognito, tabCount };
  const host = hostOf(raw);
  if (isExcluded(host, settings.excluded)) return { url: EXCLUDED, title: EXCLUDED, ...base };
  if (tab.incognito) {
    let origin = '';
    try {
      const u = new URL(raw);
      origin = host === '' ? `${u.protocol}` : `${u.protocol}//${u.host}/`;
    } catch {
      origin = '';
    }
    return { url: origin, title: host, ...base };
  }
  return { url: cleanUrl(raw), title: tab.title ?? '', ...base };
}

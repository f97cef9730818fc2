// The extension API of the browser at hand: Firefox's promise-based `browser`, else Chromium's
// `chrome` (whose Manifest V3 calls return promises as well).

import { browserName } from './browser_name';
import { wordingFor, type Wording } from './wording';

export const ext: typeof chrome = (globalThis as { browser?: typeof chrome }).browser ?? chrome;

/** Extension storage as the queue and the sender use it. */
export const localStore = {
  get: (keys: string[]) => ext.storage.local.get(keys) as Promise<Record<string, unknown>>,
  set: (items: Record<string, unknown>) => ext.storage.local.set(items),
  remove: (keys: string[]) => ext.storage.local.remove(keys),
};

const runtime = ext.runtime as typeof chrome.runtime & {
  getBrowserInfo?: () => Promise<{ name: string }>;
};

/** True in Firefox and the browsers built from it (they alone tell their name this way). */
export const isGecko = typeof runtime.getBrowserInfo === 'function';

/** This browser's short name, as in the bucket id. */
export async function currentBrowserName(): Promise<string> {
  const firefox = runtime.getBrowserInfo ? (await runtime.getBrowserInfo()).name : undefined;
  const nav = navigator as Navigator & { userAgentData?: { brands: { brand: string }[] } };
  return browserName(firefox, nav.userAgentData?.brands, navigator.userAgent);
}

/** What this browser calls its private windows and how its toolbar is arranged. */
export async function currentWording(): Promise<Wording> {
  return wordingFor(await currentBrowserName(), isGecko);
}

/** Whether the person let the extension into private (incognito) windows. */
export function allowedInPrivate(): Promise<boolean> {
  return ext.extension.isAllowedIncognitoAccess();
}

/** Asks for permission to reach the server at `url` when it is not on this machine; resolves
 * true when the watcher may reach it. The browser counts the request as the person's only while
 * their click is being handled, so call this from the click handler before anything awaits
 * (an already granted permission is confirmed without asking again). */
export function askToReach(url: string): Promise<boolean> {
  const u = new URL(url);
  const local = u.hostname === '127.0.0.1' || u.hostname === 'localhost';
  if (local || !ext.permissions) return Promise.resolve(true);
  // Match patterns leave the port out: Firefox accepts none, and Chromium then allows any.
  return ext.permissions.request({ origins: [`${u.protocol}//${u.hostname}/*`] });
}

// The extension API of the browser at hand: Firefox's promise-based `browser`, else Chromium's
// `chrome` (whose Manifest V3 calls return promises as well).

import { browserName } from './browser_name';

export const ext: typeof chrome = (globalThis as { browser?: typeof chrome }).browser ?? chrome;

/** Extension storage as the queue and the sender use it. */
export const localStore = {
  get: (keys: string[]) => ext.storage.local.get(keys) as Promise<Record<string, unknown>>,
  set: (items: Record<string, unknown>) => ext.storage.local.set(items),
  remove: (keys: string[]) => ext.storage.local.remove(keys),
};

/** This browser's short name, as in the bucket id. */
export async function currentBrowserName(): Promise<string> {
  const runtime = ext.runtime as typeof chrome.runtime & {
    getBrowserInfo?: () => Promise<{ name: string }>;
  };
  const firefox = runtime.getBrowserInfo ? (await runtime.getBrowserInfo()).name : undefined;
  const nav = navigator as Navigator & { userAgentData?: { brands: { brand: string }[] } };
  return browserName(firefox, nav.userAgentData?.brands, navigator.userAgent);
}

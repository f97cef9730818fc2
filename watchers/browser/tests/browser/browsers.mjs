// The two browsers the extension's test runs in, behind one session object, so that one scenario
// (scenario.mjs) drives both:
//   - Chromium: Debian's chromium over the DevTools protocol, the unpacked build loaded at start;
//   - Firefox: Debian's firefox-esr over WebDriver BiDi, the build installed as a temporary
//     add-on (as about:debugging does) with a fixed internal id, so its pages have known
//     addresses.
// Each runs headless in a profile of its own that `close()` removes. The extension opens its
// first-run page on install; the session keeps that page as its handle on the extension: extension
// pages are opened from it (as its own links do) and storage is read through it.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { EXTENSIONS_DIR, waitFor } from './harness.mjs';

const GECKO_ID = 'hl-watch-web@hourlight';
/** The Firefox build's internal id in the test profile (random in a real one). */
const GECKO_UUID = '5b3c1d2e-4f60-4a7b-8c9d-0e1f2a3b4c5d';

const CHROMIUM_ARGS = [
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-quic',
  ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
];

// Firefox's own traffic stays off (no updates, telemetry, remote settings or captive-portal
// probes), and the prompt for an optional host permission is answered yes (the browser still
// insists that the request comes from the person's click).
const FIREFOX_PREFS = {
  'extensions.webextensions.uuids': JSON.stringify({ [GECKO_ID]: GECKO_UUID }),
  'extensions.webextOptionalPermissionPrompts': false,
  'app.update.enabled': false,
  'browser.shell.checkDefaultBrowser': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.enabled': false,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'services.settings.server': 'http://127.0.0.1:9/',
  'browser.safebrowsing.update.enabled': false,
  'extensions.update.enabled': false,
  'extensions.getAddons.cache.enabled': false,
};

export function profileDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'hl-webext-profile-'));
}

// Per browser: `start(profile[, prefs])` launches it (Firefox with `prefs` over the test's own), `load(browser)` brings the extension in and gives
// the address its pages live under.
export const BROWSERS = {
  chromium: {
    start: (profile) =>
      puppeteer.launch({
        browser: 'chrome',
        executablePath: process.env.HL_CHROMIUM ?? '/usr/bin/chromium',
        headless: true,
        userDataDir: profile,
        pipe: true,
        enableExtensions: [path.join(EXTENSIONS_DIR, 'chromium')],
        args: CHROMIUM_ARGS,
        protocolTimeout: 60_000,
      }),
    async load(browser) {
      const worker = await browser.waitForTarget(
        (t) => t.type() === 'service_worker' && t.url().endsWith('/background.js'),
        { timeout: 20_000 },
      );
      return `chrome-extension://${new URL(worker.url()).host}/`;
    },
  },
  firefox: {
    start: (profile, prefs = {}) =>
      puppeteer.launch({
        browser: 'firefox',
        executablePath: process.env.HL_FIREFOX ?? '/usr/bin/firefox-esr',
        headless: true,
        userDataDir: profile,
        extraPrefsFirefox: { ...FIREFOX_PREFS, ...prefs },
        env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1', MOZ_DISABLE_AUTO_SAFE_MODE: '1' },
        protocolTimeout: 60_000,
      }),
    async load(browser) {
      await browser.installExtension(path.join(EXTENSIONS_DIR, 'firefox'));
      return `moz-extension://${GECKO_UUID}/`;
    },
  },
};

/** The address the page shows now (puppeteer's own record of it can lag behind in Firefox's
 * extension pages), or null once it is gone. */
export async function locationOf(page) {
  try {
    return await page.evaluate(() => location.href);
  } catch {
    return null;
  }
}

/** `name`: 'chromium' or 'firefox'. Returns { name, browser, extensionUrl(p), welcome,
 * pagesAt(p), openExtensionPage(p), storage(keys), close() }. */
export async function launch(name) {
  const profile = profileDir();
  let browser;
  try {
    browser = await BROWSERS[name].start(profile);
  } catch (e) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  const close = async () => {
    try {
      await browser.close();
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
    }
  };
  let base;
  try {
    base = await BROWSERS[name].load(browser);
  } catch (e) {
    await close();
    throw e;
  }
  const extensionUrl = (p) => base + p;

  /** The open pages whose address is the extension's page `p` (without #fragment). */
  const pagesAt = async (p) => {
    const found = [];
    for (const page of await browser.pages()) {
      const at = await locationOf(page);
      if (at !== null && at.split('#')[0] === extensionUrl(p)) found.push(page);
    }
    return found;
  };
  const readyAt = (p, pages = []) =>
    waitFor(`the extension page ${p}`, async () => {
      for (const page of await pagesAt(p)) {
        if (pages.includes(page)) continue;
        if ((await page.evaluate(() => document.readyState)) === 'complete') return page;
      }
      return null;
    });

  let welcome;
  try {
    welcome = await readyAt('welcome.html');
  } catch (e) {
    await close();
    throw e;
  }
  const session = {
    name,
    browser,
    extensionUrl,
    welcome,
    pagesAt,
    /** Opens the extension's page `p` (e.g. "options.html") in a new tab, as its links do. */
    async openExtensionPage(p) {
      const before = await pagesAt(p.split('#')[0]);
      await welcome.evaluate((url) => {
        void (globalThis.browser ?? globalThis.chrome).tabs.create({ url });
      }, extensionUrl(p));
      return readyAt(p.split('#')[0], before);
    },
    /** The extension's local storage under `keys`. */
    storage: (keys) =>
      welcome.evaluate((k) => (globalThis.browser ?? globalThis.chrome).storage.local.get(k), keys),
    close,
  };
  return session;
}

// Shared pieces of the browser tests: a real hl-server in testing mode on a free loopback port
// with its own temporary XDG directories, data from hl-gen-data, and Debian's Chromium driven
// by playwright-core (never a downloaded browser).

import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { freePort, httpRequest } from '../../../tests/node/loopback.mjs';

export { freePort, httpRequest };

const here = path.dirname(fileURLToPath(import.meta.url));
export const WEBUI_DIR = path.resolve(here, '../..');
export const BIN_DIR = process.env.HL_BIN_DIR ?? path.resolve(WEBUI_DIR, '../build/bin');
export const SCREENSHOT_DIR =
  process.env.HL_SCREENSHOT_DIR ?? path.resolve(WEBUI_DIR, '../build/webui-screenshots');
export const CHROMIUM = process.env.HL_CHROMIUM ?? '/usr/bin/chromium';

/** The time zone of the browser and of the test's own date arithmetic: not UTC, so that a
 * mix-up of local and UTC time shows. */
export const TIME_ZONE = 'Europe/Berlin';
process.env.TZ = TIME_ZONE;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Starts `hl-server --testing` (with `extraArgs`, e.g. ['--storage', 'sqlite']) and waits until
 * it answers. `prepare(dirs)`, when given, runs before the start with the server's own
 * directories { data, config } (where it keeps its database and its configuration file).
 * Returns { url, port, root, pid, request, stop }. */
export async function startServer(extraArgs = [], { prepare } = {}) {
  const port = await freePort();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'hl-webui-test-'));
  const env = { ...process.env };
  for (const d of ['DATA', 'CONFIG', 'CACHE', 'STATE']) {
    env[`XDG_${d}_HOME`] = path.join(root, d.toLowerCase());
    fs.mkdirSync(env[`XDG_${d}_HOME`], { recursive: true });
  }
  env.HOME = root;
  if (prepare) {
    const dirs = {
      data: path.join(env.XDG_DATA_HOME, 'hourlight', 'hl-server'),
      config: path.join(env.XDG_CONFIG_HOME, 'hourlight', 'hl-server'),
    };
    for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true });
    prepare(dirs);
  }
  const log = fs.openSync(path.join(root, 'server.out'), 'w');
  const proc = spawn(
    path.join(BIN_DIR, 'hl-server'),
    ['--testing', '--host', '127.0.0.1', '--port', String(port), ...extraArgs],
    {
      env,
      stdio: ['ignore', log, log],
    },
  );
  let exited = null;
  proc.on('exit', (code, signal) => (exited = { code, signal }));
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 20_000;
  for (;;) {
    if (exited)
      throw new Error(
        `hl-server exited at start (${JSON.stringify(exited)}):\n${fs.readFileSync(path.join(root, 'server.out'), 'utf8')}`,
      );
    try {
      await httpRequest(url, 'GET', '/api/0/info');
      break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error('hl-server did not answer within 20 s');
    await sleep(100);
  }
  const request = (method, p, body) => httpRequest(url, method, p, body);
  const stop = async () => {
    if (!exited) {
      proc.kill('SIGTERM');
      for (let i = 0; i < 50 && !exited; i++) await sleep(100);
      if (!exited) proc.kill('SIGKILL');
    }
    fs.closeSync(log);
    fs.rmSync(root, { recursive: true, force: true });
  };
  return { url, port, root, pid: proc.pid, request, stop };
}

/** The generator's export document for `days` days ending on `end` (YYYY-MM-DD). */
export function generateData({ days, end, host = 'testhost', seed = 7 }) {
  const out = execFileSync(
    path.join(BIN_DIR, 'hl-gen-data'),
    ['--days', String(days), '--end', end, '--seed', String(seed), '--host', host],
    {
      maxBuffer: 1 << 30,
      encoding: 'utf8',
    },
  );
  return out;
}

/** Fills the server with `days` days of generated data ending on `end`. Up to a month goes in
 * as one import; longer ranges go month by month (one export document of a year is larger than
 * the server takes in one request): the first month is imported, later ones are added to the
 * same buckets as event lists. Returns the number of events per bucket. */
export async function loadGenerated(server, { days, end, host = 'testhost', seed = 7 }) {
  const CHUNK = 31;
  const [y, m, d] = end.split('-').map(Number);
  const lastDay = Date.UTC(y, m - 1, d);
  const counts = {};
  for (let done = 0; done < days; done += CHUNK) {
    const n = Math.min(CHUNK, days - done);
    // Oldest chunk first, so that every chunk adds events after the ones already stored.
    const chunkEnd = new Date(lastDay - (days - done - n) * 86400e3).toISOString().slice(0, 10);
    const text = generateData({ days: n, end: chunkEnd, host, seed });
    const doc = JSON.parse(text);
    if (done === 0) {
      await server.request('POST', '/api/0/import', text);
    } else {
      for (const [id, bucket] of Object.entries(doc.buckets)) {
        await server.request(
          'POST',
          `/api/0/buckets/${encodeURIComponent(id)}/events`,
          bucket.events,
        );
      }
    }
    for (const [id, bucket] of Object.entries(doc.buckets))
      counts[id] = (counts[id] ?? 0) + bucket.events.length;
  }
  return counts;
}

/** Chromium with a fresh profile (in `locale`, by default British English); `close` removes the
 * profile. */
export async function startBrowser({ width = 1280, height = 900, locale = 'en-GB' } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'hl-webui-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width, height },
    timezoneId: TIME_ZONE,
    locale,
    acceptDownloads: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  // Generous: the machine that runs the tests may be busy building.
  context.setDefaultTimeout(60_000);
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

/** A new page that records console errors, uncaught errors and failed API answers. */
export async function watchedPage(context) {
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('response', (r) => {
    if (r.status() >= 400 && r.url().includes('/api/'))
      problems.push(`HTTP ${r.status()} for ${r.request().method()} ${r.url()}`);
  });
  return { page, problems };
}

/** Waits until `selector` is on the page, or until the page shows an error box instead; an error
 * box fails at once with the dashboard's own words rather than after the time-out. */
export async function waitForView(page, selector, timeout = 60_000) {
  await page.waitForSelector(`${selector}, .error-box`, { timeout });
  const error = await page.$('.error-box');
  if (error)
    throw new Error(
      `${page.url()} shows an error: ${(await error.innerText()).replace(/\s+/g, ' ').trim()}`,
    );
  return page.$(selector);
}

export function localDateKey(d) {
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** "2024-02-05T00:00:00+01:00" for a local Date, like the dashboard writes periods. */
export function isoLocal(d) {
  const p = (n) => String(n).padStart(2, '0');
  const off = -d.getTimezoneOffset();
  const sign = off >= 0 ? '+' : '-';
  const a = Math.abs(off);
  return `${localDateKey(d)}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}${sign}${p(Math.floor(a / 60))}:${p(a % 60)}`;
}

export function screenshotPath(name) {
  fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
  return path.join(SCREENSHOT_DIR, `${name}.png`);
}

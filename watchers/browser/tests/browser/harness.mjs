// Shared pieces of the extension's browser tests: a real hl-server in testing mode on a free
// loopback port with its own temporary XDG directories (it can be stopped and started again on
// the same port and data), a small page server on loopback, and Debian's Chromium driven by
// playwright-core with the built extension loaded (never a downloaded browser).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { freePort, httpRequest } from '../../../../tests/node/loopback.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const PACKAGE_DIR = path.resolve(here, '../..');
export const BIN_DIR = process.env.HL_BIN_DIR ?? path.resolve(PACKAGE_DIR, '../../build/bin');
export const EXTENSION_DIR = path.resolve(
  process.env.HL_EXTENSION_DIR ?? path.join(PACKAGE_DIR, 'dist'),
  'chromium',
);
export const CHROMIUM = process.env.HL_CHROMIUM ?? '/usr/bin/chromium';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `probe` until it returns a truthy value; fails with `what` after `ms`. */
export async function waitFor(what, probe, ms = 30_000) {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline)
      throw new Error(
        `timed out waiting for ${what}; last: ${last instanceof Error ? last.message : JSON.stringify(last)}`,
      );
    await sleep(200);
  }
}

/** `hl-server --testing` on a free port with temporary per-user directories. `stop()` ends
 * the process and keeps its data; `start()` starts it again on the same port and data;
 * `dispose()` stops it and removes the directories. */
export async function hlServer() {
  const port = await freePort();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'hl-webext-test-'));
  const env = { ...process.env, HOME: root };
  for (const d of ['DATA', 'CONFIG', 'CACHE', 'STATE']) {
    env[`XDG_${d}_HOME`] = path.join(root, d.toLowerCase());
    fs.mkdirSync(env[`XDG_${d}_HOME`], { recursive: true });
  }
  const url = `http://127.0.0.1:${port}`;
  let proc = null;
  let exited = null;
  const start = async () => {
    const log = fs.openSync(path.join(root, 'server.out'), 'a');
    exited = null;
    proc = spawn(
      path.join(BIN_DIR, 'hl-server'),
      ['--testing', '--host', '127.0.0.1', '--port', String(port)],
      { env, stdio: ['ignore', log, log] },
    );
    fs.closeSync(log);
    proc.on('exit', (code, signal) => (exited = { code, signal }));
    await waitFor(
      'hl-server to answer',
      async () => {
        if (exited)
          throw new Error(
            `hl-server exited at start: ${JSON.stringify(exited)}\n${fs.readFileSync(path.join(root, 'server.out'), 'utf8')}`,
          );
        return httpRequest(url, 'GET', '/api/0/info');
      },
      20_000,
    );
  };
  const stop = async () => {
    if (!proc || exited) return;
    proc.kill('SIGTERM');
    for (let i = 0; i < 100 && !exited; i++) await sleep(100);
    if (!exited) proc.kill('SIGKILL');
    for (let i = 0; i < 50 && !exited; i++) await sleep(100);
  };
  const dispose = async () => {
    await stop();
    fs.rmSync(root, { recursive: true, force: true });
  };
  await start();
  return {
    url,
    port,
    start,
    stop,
    dispose,
    request: (method, p, body) => httpRequest(url, method, p, body),
  };
}

/** Serves /<name>?title=<title> as a small page with that title, on 127.0.0.1. */
export async function pageServer() {
  const srv = http.createServer((req, res) => {
    const u = new URL(req.url, 'http://x');
    const title = (u.searchParams.get('title') ?? u.pathname).replace(/[<&]/g, '');
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(
      `<!doctype html><html><head><title>${title}</title></head><body><h1>${title}</h1></body></html>`,
    );
  });
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  const { port } = srv.address();
  const close = () =>
    new Promise((r) => {
      srv.close(r);
      srv.closeAllConnections(); // the browser keeps idle connections open
    });
  return { port, close };
}

/** Debian's Chromium, headless, with the built extension loaded. Returns { context, worker,
 * extensionId, close }. */
export async function launchWithExtension() {
  if (!fs.existsSync(path.join(EXTENSION_DIR, 'manifest.json')))
    throw new Error(`no built extension in ${EXTENSION_DIR}`);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'hl-webext-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    ignoreDefaultArgs: ['--disable-extensions'],
    args: [
      `--disable-extensions-except=${EXTENSION_DIR}`,
      `--load-extension=${EXTENSION_DIR}`,
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  const worker =
    context.serviceWorkers()[0] ??
    (await context.waitForEvent('serviceworker', { timeout: 20_000 }));
  const extensionId = new URL(worker.url()).host;
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, worker, extensionId, close };
}

// Shared pieces of the extension's browser tests: a real hl-server in testing mode on a free
// loopback port with its own temporary XDG directories (it can be stopped and started again on
// the same port and data), a small page server on loopback, and the browsers themselves:
// Debian's Chromium and Firefox ESR driven by puppeteer-core (Chromium over its DevTools
// protocol, Firefox over WebDriver BiDi; never a downloaded browser) with the built extension
// loaded, both behind the same small session object (see browsers.mjs).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, httpRequest } from '../../../../tests/node/loopback.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const PACKAGE_DIR = path.resolve(here, '../..');
export const BIN_DIR = process.env.HL_BIN_DIR ?? path.resolve(PACKAGE_DIR, '../../build/bin');
/** Where the build put the unpacked extensions (chromium/ and firefox/). */
export const EXTENSIONS_DIR = path.resolve(
  process.env.HL_EXTENSION_DIR ?? path.join(PACKAGE_DIR, 'dist'),
);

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

/** `hl-server --testing` on a free port of `host` (a loopback address) with temporary per-user
 * directories. `stop()` ends the process and keeps its data; `start()` starts it again on the
 * same port and data; `dispose()` stops it and removes the directories. */
export async function hlServer(host = '127.0.0.1') {
  const port = await freePort();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'hl-webext-test-'));
  const env = { ...process.env, HOME: root };
  for (const d of ['DATA', 'CONFIG', 'CACHE', 'STATE']) {
    env[`XDG_${d}_HOME`] = path.join(root, d.toLowerCase());
    fs.mkdirSync(env[`XDG_${d}_HOME`], { recursive: true });
  }
  const url = `http://${host}:${port}`;
  let proc = null;
  let exited = null;
  const start = async () => {
    const log = fs.openSync(path.join(root, 'server.out'), 'a');
    exited = null;
    proc = spawn(
      path.join(BIN_DIR, 'hl-server'),
      ['--testing', '--host', host, '--port', String(port)],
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

// A damaged database file: the server answers reads but writes nothing into it, and every view
// says so above its content, naming the file and how to restore the newest backup.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startBrowser, startServer, waitForView, watchedPage } from './harness.mjs';

const STORAGE = ['--storage', 'sqlite'];
let server;
let browser;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A database of a few hundred events, made by a first server and stopped in order.
async function makeDatabase() {
  const first = await startServer(STORAGE);
  await first.request('POST', '/api/0/buckets/b', {
    type: 'currentwindow',
    client: 'test',
    hostname: 'testhost',
  });
  const events = Array.from({ length: 600 }, (_, i) => ({
    timestamp: new Date(Date.UTC(2026, 0, 1, 9, 0, i)).toISOString(),
    duration: 1,
    data: { app: `App ${i % 7}`, title: `A title long enough to take room ${i}`.repeat(3) },
  }));
  await first.request('POST', '/api/0/buckets/b/events', events);
  const dir = path.join(first.root, 'data', 'hourlight', 'hl-server');
  process.kill(first.pid, 'SIGTERM');
  for (let i = 0; i < 100; i++) {
    try {
      process.kill(first.pid, 0);
      await sleep(100);
    } catch {
      break;
    }
  }
  const copy = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'hl-webui-damaged-'));
  for (const name of fs.readdirSync(dir)) {
    const from = path.join(dir, name);
    if (fs.statSync(from).isFile()) fs.copyFileSync(from, path.join(copy, name));
  }
  await first.stop();
  return copy;
}

before(async () => {
  const saved = await makeDatabase();
  const database = fs.readdirSync(saved).find((n) => n.endsWith('.db'));
  assert.ok(database, `a database file in ${fs.readdirSync(saved)}`);
  // A page near the end of the file overwritten, as a failing disk would leave it.
  const file = path.join(saved, database);
  const fd = fs.openSync(file, 'r+');
  fs.writeSync(fd, Buffer.alloc(4096, 0xff), 0, 4096, fs.statSync(file).size - 3 * 4096);
  fs.closeSync(fd);
  server = await startServer(STORAGE, {
    prepare: ({ data }) => {
      for (const name of fs.readdirSync(saved)) {
        fs.copyFileSync(path.join(saved, name), path.join(data, name));
      }
    },
  });
  fs.rmSync(saved, { recursive: true, force: true });
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('every view warns of a damaged database file and names the command that restores it', async () => {
  let report;
  for (let i = 0; i < 100; i++) {
    report = await server.request('GET', '/api/0/integrity');
    if (report.state !== 'checking') break;
    await sleep(100);
  }
  assert.equal(report.state, 'damaged', JSON.stringify(report));
  const { page } = await watchedPage(browser.context);
  for (const view of ['activity', 'buckets', 'server']) {
    await page.goto(`${server.url}/#/${view}`);
    await waitForView(page, '[data-testid=integrity-warning]');
    const text = await page.textContent('[data-testid=integrity-warning]');
    assert.ok(text.includes(`The database file ${report.file} is damaged`), text);
    assert.ok(text.includes('Nothing is written into it'), text);
    if (report.backup) assert.ok(text.includes(`hl-server --restore ${report.backup}`), text);
    else assert.ok(text.includes('No backup was found'), text);
  }
});

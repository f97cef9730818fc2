// The built Chromium extension in Debian's Chromium against a real hl-server: pages opened,
// switched and retitled arrive in the browser bucket in order with their durations; an excluded
// domain never reaches the server; changes made while the server is down arrive once it is
// back; the options page saves the server address, and the popup shows the bucket.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { hlServer, launchWithExtension, pageServer, sleep, waitFor } from './harness.mjs';

/** Time each page stays active before the next step: long enough for a positive duration. */
const DWELL_MS = 1500;

/** The bucket's events oldest first, with neighbours of equal URL and title joined (the tab
 * count, also in the data, changes as pages open). */
async function timeline(server, bucket) {
  const events = (
    await server.request('GET', `/api/0/buckets/${encodeURIComponent(bucket)}/events`)
  ).reverse();
  const out = [];
  for (const e of events) {
    const prev = out.at(-1);
    if (prev && prev.url === e.data.url && prev.title === e.data.title) prev.duration += e.duration;
    else out.push({ url: e.data.url, title: e.data.title, duration: e.duration });
  }
  return { events, joined: out };
}

/** The entries of `joined` that come from the test's page server, as "title" strings. */
function visited(joined, pagePort) {
  return joined
    .filter((e) => e.url === 'excluded' || e.url.includes(`:${pagePort}/`))
    .map((e) => e.title);
}

/** True when `want` appears in `have` in order (other entries may lie between). */
function inOrder(have, want) {
  let i = 0;
  for (const h of have) if (h === want[i]) i++;
  return i === want.length;
}

test('the browser extension records the active tab in hl-server', async (t) => {
  const server = await hlServer();
  t.after(() => server.dispose());
  const pages = await pageServer();
  t.after(() => pages.close());
  const browser = await launchWithExtension();
  t.after(() => browser.close());
  const { context, extensionId, worker } = browser;
  const page = (name, title, host = '127.0.0.1') =>
    `http://${host}:${pages.port}/${name}?title=${encodeURIComponent(title)}`;
  const info = await server.request('GET', '/api/0/info');
  const bucket = `hl-watcher-web-chromium_${info.hostname}`;

  await t.test('the options page saves a new server address and excluded domains', async () => {
    const options = await context.newPage();
    await options.goto(`chrome-extension://${extensionId}/options.html`);
    assert.equal(await options.inputValue('#server-url'), 'http://127.0.0.1:5600');
    await options.fill('#server-url', `${server.url}/`);
    await options.click('#test');
    await waitFor('the connection test', async () =>
      (await options.textContent('#test-result'))?.startsWith('Connected: hl-server'),
    );
    assert.match(
      await options.textContent('#test-result'),
      new RegExp(`^Connected: hl-server ${info.version} on `),
    );
    await options.fill('#excluded', 'localhost\n');
    await options.click('#save');
    await waitFor('the save', async () => (await options.textContent('#save-result')) === 'Saved.');
    const stored = await worker.evaluate(() => chrome.storage.local.get('settings'));
    assert.equal(stored.settings.serverUrl, server.url);
    assert.deepEqual(stored.settings.excluded, ['localhost']);
    await options.reload();
    assert.equal(await options.inputValue('#server-url'), server.url);
    assert.equal(await options.inputValue('#excluded'), 'localhost');
    await options.close();
  });

  await t.test('the bucket is made on the server with its type, client and host', async () => {
    const meta = await waitFor(
      'the bucket',
      async () => (await server.request('GET', '/api/0/buckets/'))[bucket],
    );
    assert.equal(meta.type, 'web.tab.current');
    assert.equal(meta.client, 'hl-watch-web');
    assert.equal(meta.hostname, info.hostname);
  });

  let a, b;
  await t.test('switches and a new title arrive in order with positive durations', async () => {
    a = await context.newPage();
    await a.goto(page('a', 'Page A'));
    await sleep(DWELL_MS);
    b = await context.newPage();
    await b.goto(page('b', 'Page B'));
    await sleep(DWELL_MS);
    await a.bringToFront();
    await sleep(DWELL_MS);
    await b.bringToFront();
    await sleep(DWELL_MS);
    await b.evaluate(() => (document.title = 'Page B, retitled'));
    await sleep(DWELL_MS);
    const secret = await context.newPage();
    await secret.goto(page('secret', 'Secret page', 'localhost'));
    await sleep(DWELL_MS);
    await secret.close();
    await b.bringToFront();
    await sleep(DWELL_MS);

    const want = [
      'Page A',
      'Page B',
      'Page A',
      'Page B',
      'Page B, retitled',
      'excluded',
      'Page B, retitled',
    ];
    const { joined, events } = await waitFor('the switches in the bucket', async () => {
      const tl = await timeline(server, bucket);
      return inOrder(visited(tl.joined, pages.port), want) ? tl : null;
    });
    const seen = visited(joined, pages.port);
    assert.ok(inOrder(seen, want), `seen: ${JSON.stringify(seen)}`);
    const ours = joined.filter((e) => e.url.includes(`:${pages.port}/`) || e.url === 'excluded');
    for (const e of ours.slice(0, -1))
      assert.ok(e.duration > 0, `no positive duration: ${JSON.stringify(e)}`);
    assert.ok(
      !JSON.stringify(events).toLowerCase().includes('secret'),
      'the excluded page reached the server',
    );
    const first = events.find((e) => e.data.title === 'Page A').data;
    assert.deepEqual(Object.keys(first).sort(), [
      'audible',
      'incognito',
      'tabCount',
      'title',
      'url',
    ]);
    assert.equal(first.url, page('a', 'Page A'));
    assert.equal(first.audible, false);
    assert.equal(first.incognito, false);
    assert.ok(Number.isInteger(first.tabCount) && first.tabCount >= 1);
  });

  await t.test('changes made while the server is down arrive once it is back', async () => {
    await server.stop();
    await a.bringToFront();
    await sleep(DWELL_MS);
    await a.goto(page('c', 'Page C'));
    await sleep(DWELL_MS);
    await b.bringToFront();
    await sleep(DWELL_MS);
    await a.bringToFront();
    await sleep(DWELL_MS);
    const queued = await worker.evaluate(async () => {
      const got = await chrome.storage.local.get(['queue.head', 'queue.tail']);
      return (got['queue.tail'] ?? 0) - (got['queue.head'] ?? 0);
    });
    assert.ok(queued >= 3, `only ${queued} heartbeats waited while the server was down`);
    await server.start();
    const want = ['Page B, retitled', 'Page A', 'Page C', 'Page B, retitled', 'Page C'];
    const { joined } = await waitFor(
      'the outage changes in the bucket',
      async () => {
        const tl = await timeline(server, bucket);
        return inOrder(visited(tl.joined, pages.port).slice(-6), want) ? tl : null;
      },
      60_000,
    );
    const ours = joined.filter((e) => e.url.includes(`:${pages.port}/`) || e.url === 'excluded');
    for (const e of ours.slice(0, -1))
      assert.ok(e.duration > 0, `no positive duration: ${JSON.stringify(e)}`);
  });

  await t.test('the popup shows the state, the server and the bucket, and pauses', async () => {
    const popup = await context.newPage();
    await popup.setViewportSize({ width: 340, height: 260 });
    await popup.goto(`chrome-extension://${extensionId}/popup.html`);
    await waitFor('the popup', async () => (await popup.textContent('#bucket')) === bucket);
    assert.equal(await popup.textContent('#recording'), 'Recording');
    assert.equal(await popup.textContent('#server'), `Connected: hl-server ${info.version}`);
    assert.equal(await popup.textContent('#server-url'), server.url);
    if (process.env.HL_SCREENSHOT_DIR) {
      fs.mkdirSync(process.env.HL_SCREENSHOT_DIR, { recursive: true });
      await popup.screenshot({
        path: path.join(process.env.HL_SCREENSHOT_DIR, 'browser-watcher-popup.png'),
      });
    }
    await popup.click('#pause-15');
    await waitFor('the pause', async () =>
      (await popup.textContent('#recording'))?.startsWith('Paused until '),
    );
    const paused = await worker.evaluate(() => chrome.storage.local.get('settings'));
    const minutes = (paused.settings.pausedUntil - Date.now()) / 60_000;
    assert.ok(minutes > 14 && minutes <= 15, `paused for ${minutes} minutes`);
    const count = async () =>
      (await server.request('GET', `/api/0/buckets/${encodeURIComponent(bucket)}/events`)).length;
    const before = await count();
    await a.bringToFront();
    await sleep(DWELL_MS);
    assert.equal(await count(), before, 'a tab switch was recorded while paused');
    await popup.bringToFront();
    await popup.click('#resume');
    await waitFor(
      'the resume',
      async () => (await popup.textContent('#recording')) === 'Recording',
    );
    await waitFor('recording after the resume', async () => (await count()) > before);
    assert.equal(await popup.locator('#pause-forever').count(), 1);

    await server.stop();
    await popup.reload();
    await waitFor('the popup to see the server gone', async () =>
      (await popup.textContent('#server'))?.startsWith('Not reachable'),
    );
    assert.equal(await popup.textContent('#bucket'), bucket);
    await popup.close();
  });
});

// The built extension in a real browser (Chromium or Firefox, see browsers.mjs) against a real
// hl-server on a loopback address other than the default one: the first-run page opens once and
// says whether the server answers; the options page saves that address (asking for the host
// permission from the click) and excluded domains; pages opened, switched and retitled arrive in
// the browser bucket in order with their durations; an excluded domain never reaches the server;
// changes made while the server is down arrive once it is back; the popup shows the bucket, and a
// pause stops the recording. Both browsers use their own word for private windows.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch } from './browsers.mjs';
import { hlServer, pageServer, sleep, waitFor } from './harness.mjs';

/** What each browser calls its private windows, and how it pins a toolbar button. */
const WORDS = {
  chromium: {
    Windows: 'Incognito windows',
    adjective: 'incognito',
    aWindow: 'an incognito window',
    pin: /the pin beside/,
  },
  firefox: {
    Windows: 'Private windows',
    adjective: 'private',
    aWindow: 'a private window',
    pin: /“Pin to Toolbar”/,
  },
};

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const value = (page, selector) => page.$eval(selector, (e) => e.value);

async function screenshot(page, file) {
  const dir = process.env.HL_SCREENSHOT_DIR;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, file), fullPage: true });
}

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

/** `name`: 'chromium' or 'firefox'; `t`: the node:test context to add the steps to. */
export async function scenario(t, name) {
  const words = WORDS[name];
  // Each step builds on the one before: after a failure the rest are skipped.
  let failed = false;
  const step = (title, fn) =>
    t.test(title, { skip: failed && 'an earlier step failed' }, async () => {
      try {
        await fn();
      } catch (e) {
        failed = true;
        throw e;
      }
    });
  // Firefox reaches the server at an address that needs a host permission; Chromium, which
  // cannot be given one here (see below), at 127.0.0.1 on a port other than the default.
  const server = await hlServer(name === 'firefox' ? '127.0.0.2' : '127.0.0.1');
  t.after(() => server.dispose());
  const pages = await pageServer();
  t.after(() => pages.close());
  const session = await launch(name);
  t.after(() => session.close());
  const { welcome } = session;
  const page = (p, title, host = '127.0.0.1') =>
    `http://${host}:${pages.port}/${p}?title=${encodeURIComponent(title)}`;
  const newPage = async (url) => {
    const tab = await session.browser.newPage();
    await tab.goto(url);
    return tab;
  };
  const info = await server.request('GET', '/api/0/info');
  const bucket = `hl-watcher-web-${name}_${info.hostname}`;
  const shot = (suffix) =>
    name === 'chromium' ? `browser-watcher-${suffix}.png` : `browser-watcher-${name}-${suffix}.png`;

  await step(
    'the first-run page opens once and finds no server at the default address',
    async () => {
      await sleep(500); // a second page would open about now
      assert.equal((await session.pagesAt('welcome.html')).length, 1);
      await waitFor('the server check', async () =>
        (await text(welcome, '#server-state')).startsWith('No Hourlight server answers'),
      );
      assert.equal(
        await text(welcome, '#server-state'),
        'No Hourlight server answers at http://127.0.0.1:5600.',
      );
      assert.equal(await text(welcome, '#server-url'), 'http://127.0.0.1:5600');
      await screenshot(welcome, shot('welcome-no-server'));
      assert.equal(await welcome.$eval('#server-help', (e) => e.hidden), false);
      assert.equal(await text(welcome, '#bucket'), `hl-watcher-web-${name}_…`);
      assert.equal(await text(welcome, '#link-private'), words.Windows);
      assert.match(await text(welcome, '#pin'), words.pin);
      assert.match(await text(welcome, '#recorded'), new RegExp(`is in ${words.aWindow}, `));
    },
  );

  let options;
  await step("a link of the first-run page opens the options in the browser's words", async () => {
    await welcome.bringToFront();
    await welcome.click('#link-private');
    options = await waitFor('the options page', async () => {
      for (const p of await session.pagesAt('options.html'))
        if (
          (await p.evaluate(() => location.hash + document.readyState)) ===
          '#private-windowscomplete'
        )
          return p;
      return null;
    });
    await options.bringToFront();
    await waitFor(
      'the words',
      async () => (await text(options, '#private-windows h2')) === words.Windows,
    );
    const labels = await options.$$eval('#private-windows label', (ls) =>
      ls.map((l) => l.textContent.replace(/\s+/g, ' ').trim()),
    );
    assert.deepEqual(labels, [
      `Skip ${words.adjective} tabs`,
      `Record only the domain of ${words.adjective} tabs`,
    ]);
    const all = (await text(options, 'body')).toLowerCase();
    assert.ok(
      !all.includes(name === 'firefox' ? 'incognito' : 'private'),
      "the other browser's word",
    );
  });

  // A server on another machine needs a host permission, which the options page asks for from
  // the click on Test or Save. Firefox answers yes here (its prompt is turned off in the test
  // profile, not its rule that the request come from the click); a headless Chromium shows its
  // prompt, which nothing can answer: there the request stays open.
  const remote = `http://127.0.0.2:${server.port}`;
  const permitted = () =>
    welcome.evaluate(
      (origins) => (globalThis.browser ?? globalThis.chrome).permissions.contains({ origins }),
      ['http://127.0.0.2/*'],
    );
  const forget = () =>
    welcome.evaluate(
      (origins) => (globalThis.browser ?? globalThis.chrome).permissions.remove({ origins }),
      ['http://127.0.0.2/*'],
    );
  const testAndSave = async (url, excluded) => {
    await options.locator('#server-url').fill(`${url}/`);
    await options.click('#test');
    await waitFor(
      'the connection test',
      async () => !(await text(options, '#test-result')).startsWith('Connecting'),
    );
    assert.match(
      await text(options, '#test-result'),
      new RegExp(`^Connected: hl-server ${info.version} on ${info.hostname} \\(testing\\)$`),
    );
    if (name === 'firefox') {
      assert.equal(await permitted(), true, 'the host permission was not granted by Test');
      await forget(); // so that Save has to ask again
    }
    await options.locator('#excluded').fill(excluded);
    await options.click('#save');
    await waitFor('the save', async () => (await text(options, '#save-result')) !== '');
    assert.equal(await text(options, '#save-result'), 'Saved.');
  };

  if (name === 'firefox')
    await step('the options page asks for the host permission from the click', async () => {
      assert.equal(await value(options, '#server-url'), 'http://127.0.0.1:5600');
      assert.equal(await permitted(), false);
      await testAndSave(remote, 'localhost\n');
      assert.equal(await permitted(), true, 'the host permission was not granted by Save');
    });

  await step('the options page tests and saves the address and excluded domains', async () => {
    if (name === 'chromium') {
      assert.equal(await value(options, '#server-url'), 'http://127.0.0.1:5600');
      await testAndSave(server.url, 'localhost\n');
    }
    const { settings } = await session.storage(['settings']);
    assert.equal(settings.serverUrl, server.url);
    assert.deepEqual(settings.excluded, ['localhost']);
    await screenshot(options, shot('options'));
    await options.close();
    options = await session.openExtensionPage('options.html');
    await waitFor(
      'the saved address',
      async () => (await value(options, '#server-url')) === server.url,
    );
    assert.equal(await value(options, '#excluded'), 'localhost');
    await options.close();
  });

  await step('the first-run page follows the new address and finds the server', async () => {
    await waitFor('the server to answer the first-run page', async () =>
      (await text(welcome, '#server-state')).startsWith('The server answers'),
    );
    assert.equal(
      await text(welcome, '#server-state'),
      `The server answers: hl-server ${info.version} on ${info.hostname}. Its dashboard is at ${server.url}/.`,
    );
    assert.equal(await text(welcome, '#bucket'), bucket);
    assert.equal(await welcome.$eval('#server-help', (e) => e.hidden), true);
    await welcome.bringToFront();
    await screenshot(welcome, shot('welcome'));
  });

  await step('the bucket is made on the server with its type, client and host', async () => {
    const meta = await waitFor(
      'the bucket',
      async () => (await server.request('GET', '/api/0/buckets/'))[bucket],
    );
    assert.equal(meta.type, 'web.tab.current');
    assert.equal(meta.client, 'hl-watch-web');
    assert.equal(meta.hostname, info.hostname);
  });

  let a, b;
  await step('switches and a new title arrive in order with positive durations', async () => {
    a = await newPage(page('a', 'Page A'));
    await sleep(DWELL_MS);
    b = await newPage(page('b', 'Page B'));
    await sleep(DWELL_MS);
    await a.bringToFront();
    await sleep(DWELL_MS);
    await b.bringToFront();
    await sleep(DWELL_MS);
    await b.evaluate(() => (document.title = 'Page B, retitled'));
    await sleep(DWELL_MS);
    const secret = await newPage(page('secret', 'Secret page', 'localhost'));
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
    // On a time-out the assertion below shows what did arrive.
    const { joined, events } = await waitFor(
      'the switches in the bucket',
      async () => {
        const tl = await timeline(server, bucket);
        return inOrder(visited(tl.joined, pages.port), want) ? tl : null;
      },
      20_000,
    ).catch(() => timeline(server, bucket));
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

  await step('changes made while the server is down arrive once it is back', async () => {
    await server.stop();
    await a.bringToFront();
    await sleep(DWELL_MS);
    await a.goto(page('c', 'Page C'));
    await sleep(DWELL_MS);
    await b.bringToFront();
    await sleep(DWELL_MS);
    await a.bringToFront();
    await sleep(DWELL_MS);
    const got = await session.storage(['queue.head', 'queue.tail']);
    const queued = (got['queue.tail'] ?? 0) - (got['queue.head'] ?? 0);
    assert.ok(queued >= 3, `only ${queued} heartbeats waited while the server was down`);
    await server.start();
    const want = ['Page B, retitled', 'Page A', 'Page C', 'Page B, retitled', 'Page C'];
    const { joined } = await waitFor(
      'the outage changes in the bucket',
      async () => {
        const tl = await timeline(server, bucket);
        return inOrder(visited(tl.joined, pages.port).slice(-6), want) ? tl : null;
      },
      40_000,
    ).catch(() => timeline(server, bucket));
    const seen = visited(joined, pages.port).slice(-6);
    assert.ok(inOrder(seen, want), `seen last: ${JSON.stringify(seen)}`);
    const ours = joined.filter((e) => e.url.includes(`:${pages.port}/`) || e.url === 'excluded');
    for (const e of ours.slice(0, -1))
      assert.ok(e.duration > 0, `no positive duration: ${JSON.stringify(e)}`);
    const left = await session.storage(['queue.head', 'queue.tail']);
    assert.equal((left['queue.tail'] ?? 0) - (left['queue.head'] ?? 0), 0, 'heartbeats still wait');
  });

  await step('the popup shows the state, the server and the bucket, and pauses', async () => {
    const popup = await session.openExtensionPage('popup.html');
    await popup.setViewport({ width: 340, height: 300 });
    await waitFor('the popup', async () => (await text(popup, '#bucket')) === bucket);
    assert.equal(await text(popup, '#recording'), 'Recording');
    assert.equal(await text(popup, '#server'), `Connected: hl-server ${info.version}`);
    assert.equal(await text(popup, '#server-url'), server.url);
    assert.equal(await text(popup, 'dt[data-word]'), words.Windows);
    assert.equal(await text(popup, '#private'), 'Skipped');
    await screenshot(popup, shot('popup'));
    await popup.click('#pause-15');
    await waitFor('the pause', async () =>
      (await text(popup, '#recording')).startsWith('Paused until '),
    );
    const paused = await session.storage(['settings']);
    const minutes = (paused.settings.pausedUntil - Date.now()) / 60_000;
    assert.ok(minutes > 14 && minutes <= 15, `paused for ${minutes} minutes`);
    const count = async () =>
      (await server.request('GET', `/api/0/buckets/${encodeURIComponent(bucket)}/events`)).length;
    const before = await count();
    await a.bringToFront();
    await sleep(DWELL_MS);
    await b.bringToFront();
    await sleep(DWELL_MS);
    assert.equal(await count(), before, 'a tab switch was recorded while paused');
    await popup.bringToFront();
    await popup.click('#resume');
    await waitFor('the resume', async () => (await text(popup, '#recording')) === 'Recording');
    await waitFor('recording after the resume', async () => (await count()) > before);
    assert.notEqual(await popup.$('#pause-forever'), null);

    await server.stop();
    await popup.close();
    const down = await session.openExtensionPage('popup.html');
    await waitFor('the popup to see the server gone', async () =>
      (await text(down, '#server')).startsWith('Not reachable'),
    );
    assert.equal(await text(down, '#bucket'), bucket);
    await down.close();
  });

  // Last, since the prompt keeps the focus from the browser window (and so the watcher from
  // recording) even after its tab is gone.
  if (name === 'chromium')
    await step('the options page asks for the host permission from the click', async () => {
      const focused = () =>
        welcome.evaluate(async () => (await chrome.windows.getLastFocused()).focused);
      const stored = (await session.storage(['settings'])).settings;
      // Each button leaves its request open with the prompt, rather than failing at once
      // (nothing listens on that address, so a connection attempt would end at once too).
      for (const [button, result, shown] of [
        ['#test', '#test-result', 'Connecting…'],
        ['#save', '#save-result', ''],
      ]) {
        options = await session.openExtensionPage('options.html');
        await options.locator('#server-url').fill(`${remote}/`);
        await options.click(button);
        await sleep(2000);
        assert.equal(await text(options, result), shown);
        assert.equal(await permitted(), false);
        assert.equal(await focused(), false, 'no prompt took the focus');
        await options.close(); // closing the tab ends its prompt
      }
      assert.deepEqual((await session.storage(['settings'])).settings, stored);
    });
}

// Several computers through a synced folder, with real servers: device B writes its share
// files, the test copies B's folder into A's sync folder (as a file-sync tool would), and A reads
// B's buckets. The Server view shows sync (on and off); Activity lists both devices and "All
// devices", whose figures are recomputed here from each device's raw events, every device's
// windows cut by its own away status only.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshotPath, startBrowser, startServer, waitForView, watchedPage } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const DAY = '2026-12-15';
const at = (hm) => Date.parse(`${DAY}T${hm}:00Z`);
const HOST = 'laptop';
const IDS = {
  window: `hl-watcher-window_${HOST}`,
  afk: `hl-watcher-afk_${HOST}`,
  web: `hl-watcher-web-chromium_${HOST}`,
};
const TYPES = { window: 'currentwindow', afk: 'afkstatus', web: 'web.tab.current' };

function ev(from, to, data) {
  return {
    timestamp: new Date(at(from)).toISOString(),
    duration: (at(to) - at(from)) / 1000,
    data,
  };
}

// Each device is away while the other is at its computer for part of the morning: cutting one
// device's windows by the other's away status gives other figures.
const DATA = {
  a: {
    window: [
      ev('09:00', '10:00', { app: 'Editor', title: 'a.txt' }),
      ev('10:00', '11:00', { app: 'Chromium', title: 'News' }),
      ev('11:00', '11:30', { app: 'Terminal', title: 'sh' }),
    ],
    afk: [ev('09:00', '10:30', { status: 'not-afk' }), ev('10:30', '11:30', { status: 'afk' })],
    web: [ev('10:00', '11:00', { url: 'https://news.example/x', title: 'News', audible: false })],
  },
  b: {
    window: [
      ev('09:30', '10:30', { app: 'Editor', title: 'b.txt' }),
      ev('10:30', '11:15', { app: 'Mail', title: 'inbox' }),
    ],
    afk: [ev('09:30', '10:00', { status: 'afk' }), ev('10:00', '11:30', { status: 'not-afk' })],
  },
};

let a;
let b;
let off;
let browser;
let syncA;
let syncB;
const roots = [];

function syncServer() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'hl-webui-sync-'));
  roots.push(folder);
  const prepare = ({ config }) =>
    fs.writeFileSync(path.join(config, 'hl-server.toml'), '[server-testing]\nsync_interval = 1\n');
  return startServer(['--sync-folder', folder], { prepare }).then((s) => ({ ...s, folder }));
}

async function fill(server, data) {
  for (const [kind, events] of Object.entries(data)) {
    await server.request('POST', `/api/0/buckets/${IDS[kind]}`, {
      type: TYPES[kind],
      client: 'test',
      hostname: HOST,
    });
    await server.request('POST', `/api/0/buckets/${IDS[kind]}/events`, events);
  }
}

async function until(what, fn, ms = 20_000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

before(async () => {
  [a, b, off, browser] = await Promise.all([
    syncServer(),
    syncServer(),
    startServer(),
    startBrowser(),
  ]);
  await Promise.all([fill(a, DATA.a), fill(b, DATA.b)]);
  const posted = Date.now();
  // B has written everything once a write after the posts is done; then its folder goes to A.
  syncB = await until('B to write its share', async () => {
    const s = await b.request('GET', '/api/0/sync');
    return Date.parse(s.last_write ?? '') > posted + 50 ? s : null;
  });
  fs.cpSync(path.join(b.folder, syncB.device_id), path.join(a.folder, syncB.device_id), {
    recursive: true,
  });
  syncA = await until('A to read B', async () => {
    const s = await a.request('GET', '/api/0/sync');
    return s.devices?.[0]?.buckets?.length === Object.keys(DATA.b).length ? s : null;
  });
});

after(async () => {
  await browser?.close();
  await Promise.all([a?.stop(), b?.stop(), off?.stop()]);
  for (const r of roots) fs.rmSync(r, { recursive: true, force: true });
});

/** Seconds of each window event inside the device's own not-afk time, by app; the tabs inside
 * its Chromium windows and its not-afk time. Straight interval arithmetic on the raw events. */
function expected(windows, afk, tabs) {
  const present = afk
    .filter((e) => e.data.status === 'not-afk')
    .map((e) => [Date.parse(e.timestamp), Date.parse(e.timestamp) + e.duration * 1000]);
  const inside = (s, e, spans) =>
    spans.reduce((n, [ps, pe]) => n + Math.max(0, Math.min(e, pe) - Math.max(s, ps)), 0);
  const span = (e) => [Date.parse(e.timestamp), Date.parse(e.timestamp) + e.duration * 1000];
  const apps = {};
  for (const w of windows) {
    const [s, e] = span(w);
    apps[w.data.app] = (apps[w.data.app] ?? 0) + inside(s, e, present) / 1000;
  }
  const chromium = windows.filter((w) => /chromium/i.test(w.data.app)).map(span);
  let web = 0;
  for (const t of tabs) {
    const [s, e] = span(t);
    for (const [cs, ce] of chromium) {
      const ss = Math.max(s, cs);
      const ee = Math.min(e, ce);
      if (ee > ss) web += inside(ss, ee, present) / 1000;
    }
  }
  for (const k of Object.keys(apps)) if (apps[k] === 0) delete apps[k];
  return { apps, web, total: Object.values(apps).reduce((x, y) => x + y, 0) };
}

/** Seconds of the device's window events inside its own not-afk time and inside [lo, hi). */
function activeIn(raw, lo, hi) {
  const span = (e) => [Date.parse(e.timestamp), Date.parse(e.timestamp) + e.duration * 1000];
  const present = raw.afk.filter((e) => e.data.status === 'not-afk').map(span);
  let ms = 0;
  for (const w of raw.window) {
    const [s, e] = span(w);
    for (const [ps, pe] of present) ms += Math.max(0, Math.min(e, pe, hi) - Math.max(s, ps, lo));
  }
  return ms / 1000;
}

async function rawOf(server, ids) {
  const get = (id) =>
    server.request('GET', `/api/0/buckets/${encodeURIComponent(id)}/events?limit=-1`);
  return {
    window: await get(ids.window),
    afk: await get(ids.afk),
    web: ids.web ? await get(ids.web) : [],
  };
}

/** The figures Activity shows for one choice of host on DAY. */
async function figures(page, server, key) {
  const url = `${server.url}/#/activity?kind=day&date=${DAY}${key ? `&host=${encodeURIComponent(key)}` : ''}`;
  await page.goto(url);
  await waitForView(page, `[data-testid=activity]${key ? `[data-host="${key}"]` : ''}`);
  const seconds = (sel) =>
    page.$$eval(sel, (els) =>
      Object.fromEntries(els.map((e) => [e.dataset.name, Number(e.dataset.seconds)])),
    );
  return {
    total: Number(await page.getAttribute('[data-testid=active-time]', 'data-seconds')),
    web: Number(await page.getAttribute('[data-testid=web-time]', 'data-seconds')),
    apps: await seconds('[data-testid=top-apps] li'),
    titles: await seconds('[data-testid=top-titles] li'),
    categories: await seconds('[data-testid=category-table] tr[data-name]'),
  };
}

test('the Server view shows sync on, the other device, a file it could not read, and off', async () => {
  const { page, problems } = await watchedPage(browser.context);
  const other = syncA.devices[0];
  // A garbled file that continues B's steps is skipped and listed with why.
  const next = String(other.step + 1).padStart(12, '0');
  const bad = `delta-${next}-${next}.hlsync`;
  fs.writeFileSync(path.join(a.folder, other.device_id, bad), 'HLSF garbage', { mode: 0o600 });
  await until('the bad file to be listed', async () => {
    const s = await a.request('GET', '/api/0/sync');
    return s.problems.some((p) => p.file.endsWith(bad));
  });
  await page.goto(`${a.url}/#/server`);
  await waitForView(page, '[data-testid=sync-devices]');
  await page.waitForSelector('[data-testid=sync-problems]');
  assert.equal(await page.textContent('[data-testid=sync-folder]'), a.folder);
  assert.equal(await page.textContent('[data-testid=sync-device-id]'), syncA.device_id);
  assert.equal(await page.textContent('[data-testid=sync-interval]'), 'every 1 s');
  assert.equal(await page.textContent('[data-testid=sync-last-error]'), 'none');
  const rows = await page.$$eval('[data-testid=sync-devices] tbody tr', (trs) =>
    trs.map((tr) => ({
      id: tr.dataset.deviceId,
      cells: [...tr.cells].map((c) => c.innerText.trim()),
      title: tr.cells[1].querySelector('code').title,
      buckets: [...tr.querySelectorAll('li')].map((li) => [li.dataset.bucket, li.dataset.distinct]),
    })),
  );
  assert.equal(rows.length, 1);
  const [row] = rows;
  assert.equal(row.id, syncB.device_id);
  assert.equal(row.cells[0], syncB.hostname);
  assert.equal(row.cells[1], syncB.device_id.slice(0, 8));
  assert.equal(row.title, syncB.device_id);
  // Both devices use the same bucket ids: B's appear under distinct ids, with the note.
  const short = syncB.device_id.slice(0, 8);
  assert.deepEqual(
    row.buckets,
    Object.keys(DATA.b)
      .map((kind) => [`${IDS[kind]}@${short}`, 'true'])
      .sort((x, y) => x[0].localeCompare(y[0])),
  );
  assert.match(row.cells[2], /distinct id: its own id hl-watcher-afk_laptop is taken here/);
  assert.match(row.cells[3], /ago|just now/);
  const bads = await page.$$eval('[data-testid=sync-problems] tbody tr', (trs) =>
    trs.map((tr) => [...tr.cells].map((c) => c.innerText.trim())),
  );
  assert.equal(bads.length, 1);
  assert.ok(bads[0][1].endsWith(bad), bads[0][1]);
  const reason = syncA.devices && (await a.request('GET', '/api/0/sync')).problems[0].reason;
  assert.equal(bads[0][2], reason);
  assert.ok(reason.length > 0);
  await page.screenshot({ path: screenshotPath('sync-server'), fullPage: true });

  await page.goto(`${off.url}/#/server`);
  await waitForView(page, '[data-testid=sync-off]');
  const words = await page.textContent('[data-testid=sync-off]');
  for (const w of [
    'Sync is off',
    'sync_folder',
    'hl-server.toml',
    '--sync-folder',
    'Several computers',
  ])
    assert.ok(words.includes(w), `"${w}" in: ${words}`);

  // On, but nothing seen yet: B itself has seen no other device.
  await page.goto(`${b.url}/#/server`);
  await waitForView(page, '[data-testid=sync-this]');
  assert.match(await page.textContent('[data-testid=sync]'), /No other device seen yet/);

  // At phone width the section fits: wide tables scroll in their own box, never the page.
  await page.setViewportSize({ width: 390, height: 844 });
  for (const [server, sel] of [
    [a, '[data-testid=sync-problems]'],
    [off, '[data-testid=sync-off]'],
  ]) {
    await page.goto(`${server.url}/#/server`);
    await waitForView(page, sel);
    const [scroll, width] = await page.evaluate(() => [
      document.documentElement.scrollWidth,
      window.innerWidth,
    ]);
    assert.ok(scroll <= width, `${sel}: page ${scroll} px wide at ${width} px`);
  }
  await page.goto(`${a.url}/#/server`);
  await waitForView(page, '[data-testid=sync-problems]');
  await page.screenshot({ path: screenshotPath('sync-server-narrow'), fullPage: true });
  assert.deepEqual(problems, []);
});

test('Activity adds each device cut by its own away status, and shows each as it shows itself', async () => {
  const { page, problems } = await watchedPage(browser.context);
  const short = syncB.device_id.slice(0, 8);
  const keyA = `${HOST} · ${syncA.device_id.slice(0, 8)}`;
  const keyB = `${HOST} · ${short}`;

  // The choices: All devices, then this device, then B (one host name: ids appended).
  await page.goto(`${a.url}/#/activity?kind=day&date=${DAY}`);
  await waitForView(page, '[data-testid=activity]');
  const options = await page.$$eval('[data-testid=host-choice] option', (os) =>
    os.map((o) => [o.value, o.textContent, o.title]),
  );
  assert.deepEqual(options, [
    ['*', 'All devices', ''],
    [keyA, keyA, syncA.device_id],
    [keyB, keyB, syncB.device_id],
  ]);
  assert.equal(await page.inputValue('[data-testid=host-choice]'), keyA);
  await page.selectOption('[data-testid=host-choice]', '*');
  await page.waitForSelector('[data-testid=activity][data-host="*"]');
  await page.screenshot({ path: screenshotPath('sync-activity-all'), fullPage: true });

  // The raw events, each device's read from its own server.
  const rawA = await rawOf(a, IDS);
  const rawB = await rawOf(b, { window: IDS.window, afk: IDS.afk });
  assert.deepEqual(
    await rawOf(a, { window: `${IDS.window}@${short}`, afk: `${IDS.afk}@${short}` }),
    rawB,
    'A holds B events as B does',
  );
  const ea = expected(rawA.window, rawA.afk, rawA.web);
  const eb = expected(rawB.window, rawB.afk, rawB.web);
  // The fixture's point: A is present from 09:00 to 10:30 and B from 10:00 on.
  assert.deepEqual(ea, { apps: { Editor: 3600, Chromium: 1800 }, web: 1800, total: 5400 });
  assert.deepEqual(eb, { apps: { Editor: 1800, Mail: 2700 }, web: 0, total: 4500 });

  const all = await figures(page, a, '*');
  assert.equal(all.total, ea.total + eb.total);
  assert.equal(all.web, ea.web + eb.web);
  const sumApps = { ...ea.apps };
  for (const [k, v] of Object.entries(eb.apps)) sumApps[k] = (sumApps[k] ?? 0) + v;
  assert.deepEqual(all.apps, sumApps);
  assert.equal(
    Object.values(all.categories).reduce((x, y) => x + y, 0),
    all.total,
  );
  assert.deepEqual(all.titles, { 'a.txt': 3600, News: 1800, 'b.txt': 1800, inbox: 2700 });

  // The hour by hour breakdown: every hour's sum of both devices, each cut its own way.
  const hours = await page.$$eval('tr[data-period]', (trs) =>
    trs.map((tr) => [tr.dataset.period, Number(tr.dataset.seconds)]),
  );
  assert.equal(hours.length, 24);
  for (const [p, seconds] of hours) {
    const [lo, hi] = p.split('/').map(Date.parse);
    // Within 10 ms: the server's period cut keeps a millisecond of an event that starts at
    // the period's end (0.001 s in an hour without events), which no minute shown reveals.
    const want = activeIn(rawA, lo, hi) + activeIn(rawB, lo, hi);
    assert.ok(Math.abs(seconds - want) < 0.01, `${p}: ${seconds} s shown, ${want} s recomputed`);
  }
  assert.ok(Math.abs(hours.reduce((n, [, x]) => n + x, 0) - all.total) < 0.05);

  // Each device's figures on A are the ones it shows itself (B alone on its own server).
  const onlyA = await figures(page, a, keyA);
  assert.deepEqual(onlyA.apps, ea.apps);
  assert.equal(onlyA.total, ea.total);
  const bOnA = await figures(page, a, keyB);
  const bOnB = await figures(page, b, null);
  assert.deepEqual(bOnA, bOnB);
  assert.equal(bOnA.total, eb.total);
  assert.deepEqual(bOnA.apps, eb.apps);
  assert.equal(all.total, onlyA.total + bOnA.total);

  // The choice stays when the period moves.
  await page.goto(`${a.url}/#/activity?kind=day&date=${DAY}&host=*`);
  await waitForView(page, '[data-testid=activity][data-host="*"]');
  await page.click('[aria-label="Previous day"]');
  await page.waitForSelector('[data-testid=activity][data-host="*"][data-period^="2026-12-14"]');
  assert.match(decodeURIComponent(page.url()), /host=\*/);
  assert.deepEqual(problems, []);
});

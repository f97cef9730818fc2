// The dashboard as a person reads it: at a phone's width, in words and numbers of the browser's
// locale, with errors in the server's words, a Server view that tells the truth and an export
// that says its size. A real hl-server with a week of generated data, in Debian's Chromium.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  generateData,
  isoLocal,
  localDateKey,
  screenshotPath,
  startBrowser,
  startServer,
  waitForView,
  watchedPage,
} from './harness.mjs';

const HOST = 'testhost';
const WINDOW = `hl-watcher-window_${HOST}`;
const yesterday = new Date();
yesterday.setHours(12, 0, 0, 0);
yesterday.setDate(yesterday.getDate() - 1);
const DAY = localDateKey(yesterday);
const dayOffset = (n) => {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  d.setDate(d.getDate() + n);
  return localDateKey(d);
};

let server;
let browser;

before(async () => {
  server = await startServer();
  await server.request('POST', '/api/0/import', generateData({ days: 7, end: DAY, host: HOST }));
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const ACTIVITY = '[data-testid=activity][data-state=drawn]';
const TIMELINE = '[data-testid=timeline-chart][data-drawn=true]';

function dayPeriod(key) {
  const [y, m, d] = key.split('-').map(Number);
  return { start: new Date(y, m - 1, d), end: new Date(y, m - 1, d + 1) };
}

describe('Phone width (390 px)', () => {
  const CASES = [
    { view: 'activity', ready: ACTIVITY, period: true },
    { view: 'timeline', ready: TIMELINE, period: true },
    { view: 'categories', ready: '[data-testid=preview-categories]', period: false },
    { view: 'buckets', ready: '[data-testid=bucket-table]', period: false },
    { view: 'server', ready: '[data-testid=log-table]', period: false },
  ];
  for (const c of CASES) {
    test(`${c.view}: every view in the menu in sight, nothing wider than the screen`, async () => {
      const { page, problems } = await watchedPage(browser.context);
      await page.setViewportSize({ width: 390, height: 844 });
      await page.goto(`${server.url}/#/${c.view}?date=${DAY}`);
      await waitForView(page, c.ready);
      const layout = await page.evaluate(() => {
        const nav = document.querySelector('nav.views');
        const box = (el) => el.getBoundingClientRect();
        const controls = [...document.querySelectorAll('.period-nav > *')].filter(
          (el) => getComputedStyle(el).display !== 'none' && box(el).width > 2,
        );
        return {
          overflow: document.documentElement.scrollWidth - innerWidth,
          navScrolls: nav.scrollWidth > nav.clientWidth,
          links: [...nav.querySelectorAll('a')].map((a) => ({
            name: a.textContent,
            left: box(a).left,
            right: box(a).right,
          })),
          controls: controls.map((el) => ({
            what: el.getAttribute('aria-label') ?? el.textContent,
            top: box(el).top,
            bottom: box(el).bottom,
            right: box(el).right,
          })),
        };
      });
      assert.ok(layout.overflow <= 0, `${layout.overflow} px wider than the screen`);
      assert.equal(layout.navScrolls, false, 'the menu does not scroll sideways');
      assert.deepEqual(
        layout.links.map((l) => l.name),
        ['Activity', 'Timeline', 'Buckets', 'Query', 'Categories', 'Server'],
      );
      for (const l of layout.links)
        assert.ok(l.left >= 0 && l.right <= 390, `${l.name} at ${l.left}–${l.right} px`);
      if (c.period) {
        // Length, ‹, the label, ›, the calendar and Today: one line, all on the screen.
        assert.ok(layout.controls.length >= 6, JSON.stringify(layout.controls));
        const middle = (b) => (b.top + b.bottom) / 2;
        const line = middle(layout.controls[0]);
        for (const b of layout.controls) {
          assert.ok(Math.abs(middle(b) - line) < 4, `${b.what} is off the line`);
          assert.ok(b.right <= 390, `${b.what} ends at ${b.right} px`);
        }
        const short = await page.textContent('[data-testid=period-short-label]');
        assert.ok(short.length > 0 && !short.includes(String(yesterday.getFullYear() + 1)));
      }
      if (c.view === 'activity') {
        // The figures are whole, never cut.
        for (const id of ['active-time', 'web-time']) {
          const cut = await page.$eval(
            `[data-testid=${id}]`,
            (el) => el.scrollWidth > el.clientWidth,
          );
          assert.equal(cut, false, `${id} is cut`);
        }
        // The breakdown's legend is a list that wraps (every category in it), never pages.
        const names = (await page.getAttribute('[data-testid=breakdown-chart]', 'data-names'))
          .split('\n')
          .filter(Boolean);
        const legend = await page.$$eval('[data-testid=breakdown-legend] li', (els) =>
          els.map((e) => e.dataset.label),
        );
        assert.deepEqual(legend, names);
        const lines = await page.$$eval('[data-testid=breakdown-legend] li', (els) =>
          els.every((e) => e.getBoundingClientRect().right <= innerWidth),
        );
        assert.ok(lines, 'the legend wraps within the screen');
        await page.screenshot({ path: screenshotPath('phone-activity'), fullPage: true });
      }
      if (c.view === 'timeline')
        await page.screenshot({ path: screenshotPath('phone-timeline'), fullPage: true });
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('names are cut only where there is no room', async () => {
    const { page, problems } = await watchedPage(browser.context);
    const cut = async (testId) =>
      (await page.getAttribute(`[data-testid=${testId}]`, 'data-cut')).split('\n').filter(Boolean);
    for (const width of [1280, 390]) {
      await page.setViewportSize({ width, height: 900 });
      await page.goto(`${server.url}/#/activity?date=${DAY}`);
      await waitForView(page, ACTIVITY);
      const names = (await page.getAttribute('[data-testid=category-chart]', 'data-names')).split(
        '\n',
      );
      // What a name needs, measured here as the chart draws it, against the room it has.
      const room = await page.evaluate((list) => {
        const ctx = document.createElement('canvas').getContext('2d');
        ctx.font = '12px system-ui, sans-serif';
        const chart = document.querySelector('[data-testid=category-chart]');
        return {
          share: chart.clientWidth * 0.45,
          widths: list.map((n) => ctx.measureText(n).width + 4),
        };
      }, names);
      const needCut = names.filter((_, i) => Math.ceil(room.widths[i]) > Math.floor(room.share));
      assert.deepEqual(await cut('category-chart'), needCut, `at ${width} px`);
      if (width === 1280) assert.deepEqual(needCut, [], 'a wide screen has room for every name');
      await page.goto(`${server.url}/#/timeline?date=${DAY}`);
      await waitForView(page, TIMELINE);
      assert.deepEqual(await cut('timeline-chart'), [], `timeline rows at ${width} px`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('The Timeline of a busy day', () => {
  test('draws each pixel once, and every event again when zoomed in', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${server.url}/#/timeline?date=${DAY}`);
    await waitForView(page, TIMELINE);
    const chart = '[data-testid=timeline-chart]';
    const read = async () => ({
      events: Number(await page.getAttribute('[data-testid=timeline]', 'data-events')),
      bars: Number(await page.getAttribute(chart, 'data-bars')),
      counted: Number(await page.getAttribute(chart, 'data-bar-events')),
    });
    const whole = await read();
    assert.ok(whole.events > 3000, `${whole.events} events`);
    assert.equal(whole.counted, whole.events, 'every event of the day is in a bar');
    assert.ok(whole.bars < whole.events / 2, `${whole.bars} bars for ${whole.events} events`);
    for (let i = 0; i < 6; i++) await page.getByRole('button', { name: 'Zoom in' }).click();
    await page.waitForFunction(
      ([sel, n]) => Number(document.querySelector(sel).dataset.barEvents) < n,
      [chart, whole.events],
    );
    await page.waitForTimeout(300);
    const close = await read();
    // Finer: far more of the events in sight have a bar of their own.
    assert.ok(
      close.bars / close.counted > 2 * (whole.bars / whole.events),
      `${close.bars} bars for ${close.counted} events, ${whole.bars} for ${whole.events} before`,
    );
    await page.getByRole('button', { name: 'Reset' }).click();
    await page.waitForFunction(
      ([sel, n]) => Number(document.querySelector(sel).dataset.barEvents) === n,
      [chart, whole.events],
    );
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Words and numbers', () => {
  // Where the period is, whether › goes on, and what an empty period says.
  const CASES = [
    { name: 'yesterday', view: 'activity', kind: 'day', date: DAY, next: true },
    { name: 'today', view: 'activity', kind: 'day', date: dayOffset(0), next: false },
    {
      name: 'a day to come',
      view: 'activity',
      kind: 'day',
      date: dayOffset(2),
      next: false,
      empty: /^Nothing recorded on testhost on this day\. It has not come yet\.$/,
    },
    { name: 'this week', view: 'activity', kind: 'week', date: dayOffset(0), next: false },
    {
      name: 'a month long gone',
      view: 'activity',
      kind: 'month',
      date: '2020-03-10',
      next: true,
      empty: /^Nothing recorded on testhost in this month\. Try an earlier month/,
    },
    {
      name: 'a day to come',
      view: 'timeline',
      kind: 'day',
      date: dayOffset(3),
      next: false,
      empty: /^No events on this day\. It has not come yet\.$/,
    },
    {
      name: 'a day long gone',
      view: 'timeline',
      kind: 'day',
      date: '2020-03-10',
      next: true,
      empty: /^No events on this day\. Try an earlier day\.$/,
    },
  ];
  for (const c of CASES) {
    test(`${c.view}, ${c.name}: › ${c.next ? 'goes on' : 'stops'}`, async () => {
      const { page, problems } = await watchedPage(browser.context);
      await page.goto(`${server.url}/#/${c.view}?kind=${c.kind}&date=${c.date}`);
      await waitForView(page, c.view === 'activity' ? ACTIVITY : TIMELINE);
      const next = page.getByRole('button', { name: `Next ${c.kind}`, exact: true });
      assert.equal(await next.isDisabled(), !c.next);
      if (c.empty) {
        const sel =
          c.view === 'activity'
            ? '[data-testid=activity] .state.empty'
            : '[data-testid=timeline-empty]';
        const text = (await page.textContent(sel)).replace(/\s+/g, ' ').trim();
        assert.match(text, c.empty);
      }
      // The arrow key does what the button does.
      const before = page.url();
      await page.keyboard.press('ArrowRight');
      if (!c.next) {
        await page.waitForTimeout(200);
        assert.equal(page.url(), before, '→ stays');
      } else {
        await page.waitForFunction((u) => location.href !== u, before);
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('counts carry the thousands separators of the browser locale', async () => {
    const german = await startBrowser({ locale: 'de-DE' });
    try {
      const count = await server.request('GET', `/api/0/buckets/${WINDOW}/events/count`);
      assert.ok(count >= 10_000, `${count} events`);
      for (const [context, sep] of [
        [browser.context, ','],
        [german.context, '.'],
      ]) {
        const { page, problems } = await watchedPage(context);
        await page.goto(`${server.url}/#/buckets`);
        await waitForView(
          page,
          `tr[data-bucket="${WINDOW}"] [data-testid=bucket-count]:not(:empty)`,
        );
        const written = String(count).replace(/\B(?=(\d{3})+$)/g, sep);
        assert.equal(
          await page.textContent(`tr[data-bucket="${WINDOW}"] [data-testid=bucket-count]`),
          `${written} events`,
        );
        // The Timeline's count of a day: the events of every bucket, read over HTTP.
        const p = dayPeriod(DAY);
        const q = `start=${encodeURIComponent(isoLocal(p.start))}&end=${encodeURIComponent(isoLocal(p.end))}&limit=-1`;
        let total = 0;
        for (const id of Object.keys(await server.request('GET', '/api/0/buckets/')))
          total += (await server.request('GET', `/api/0/buckets/${id}/events?${q}`)).length;
        await page.goto(`${server.url}/#/timeline?date=${DAY}`);
        await waitForView(page, TIMELINE);
        const status = await page.textContent('[data-testid=timeline-status]');
        const shown = String(total).replace(/\B(?=(\d{3})+$)/g, sep);
        assert.ok(total >= 1000 && status.includes(`${shown} events`), `${status} (${total})`);
        assert.deepEqual(problems, []);
        await page.close();
      }
    } finally {
      await german.close();
    }
  });

  test('errors say the server message, never a status or a class name', async () => {
    const { page } = await watchedPage(browser.context);
    await page.goto(`${server.url}/#/query`);
    await waitForView(page, '[data-testid=query-text]');
    const CASES = [
      {
        query: 'RETURN = not_defined_here;',
        kind: 'The query cannot be run:',
        message: /not_defined_here/,
      },
      {
        query: `RETURN = categorize([], [[["x"], {"regex": "("}]]);`,
        kind: null,
        message: /^Invalid regular expression/,
      },
    ];
    for (const c of CASES) {
      await page.fill('[data-testid=query-text]', c.query);
      await page.click('[data-testid=query-run]');
      const box = await page.waitForSelector('.error-box');
      const text = await box.innerText();
      assert.doesNotMatch(text, /HTTP|Exception|::|\b[45]\d\d\b/, text);
      assert.match(await page.textContent('[data-testid=error-message]'), c.message);
      assert.equal(
        (await page.$('[data-testid=error-type]')) &&
          (await page.textContent('[data-testid=error-type]')),
        c.kind,
      );
      await page.fill('[data-testid=query-text]', 'RETURN = 1;');
      await page.click('[data-testid=query-run]');
      await page.waitForSelector('.error-box', { state: 'detached' });
    }
    // An answer without a word of its own.
    await page.route('**/api/0/buckets/', (route) => route.fulfill({ status: 500, body: '' }));
    await page.goto(`${server.url}/#/activity`);
    const box = await page.waitForSelector('.error-box');
    const text = await box.innerText();
    assert.doesNotMatch(text, /HTTP|500|Internal/, text);
    assert.match(text, /The server could not answer/);
    await page.close();
  });

  test('the Query example opens on the last day with data', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${server.url}/#/server`);
    await page.evaluate(() => localStorage.removeItem('hl.query'));
    // A new document (not a move inside the page, whose view would save its periods again).
    await page.goto(`${server.url}/?fresh#/query`);
    const p = dayPeriod(DAY);
    const want = `${isoLocal(p.start)}/${isoLocal(p.end)}`;
    await page.waitForFunction(
      (w) => document.querySelector('[data-testid=query-periods]').value === w,
      want,
    );
    await page.click('[data-testid=query-run]');
    await waitForView(page, '[data-testid=result-table]');
    assert.ok((await page.locator('[data-testid=result-table] tbody tr').count()) > 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('categories shown side by side have colours apart, the same in both charts', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${server.url}/#/activity?date=${DAY}`);
    await waitForView(page, ACTIVITY);
    const legend = await page.$$eval('[data-testid=breakdown-legend] li', (els) =>
      els.map((e) => [
        e.dataset.label,
        getComputedStyle(e.querySelector('.swatch')).backgroundColor,
      ]),
    );
    assert.ok(legend.some(([n]) => n === 'Comms') && legend.some(([n]) => n === 'Media'));
    assert.equal(new Set(legend.map(([, c]) => c)).size, legend.length, JSON.stringify(legend));
    const rgb = (c) => c.match(/\d+/g).map(Number);
    const [a, b] = ['Comms', 'Media'].map((n) => rgb(legend.find(([x]) => x === n)[1]));
    const dist = Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    assert.ok(dist > 80, `Comms and Media are ${dist} apart`);
    const colorOf = Object.fromEntries(legend);
    const rows = await page.$$eval('[data-testid=category-table] tr[data-name]', (els) =>
      els.map((e) => [
        e.dataset.name.split(' > ')[0],
        getComputedStyle(e.querySelector('.swatch')).backgroundColor,
      ]),
    );
    for (const [top, color] of rows) assert.equal(color, colorOf[top], top);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('The Server view', () => {
  test('says settings are kept on the server, and the theme switch goes round', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.goto(`${server.url}/#/server`);
    await waitForView(page, '[data-testid=server-version]');
    assert.match(await page.textContent('[data-testid=settings-note]'), /kept on the server/);
    const button = '[data-testid=theme-toggle]';
    assert.equal(await page.getAttribute(button, 'data-theme-choice'), 'system');
    // The choice after each press, the theme in force (the system is dark), what the server keeps.
    for (const [choice, theme] of [
      ['light', 'light'],
      ['dark', 'dark'],
      ['system', 'dark'],
      ['light', 'light'],
    ]) {
      await page.click(button);
      assert.equal(await page.getAttribute(button, 'data-theme-choice'), choice);
      assert.equal(await page.getAttribute('html', 'data-theme'), theme);
      assert.equal(await page.inputValue('#set-theme'), choice);
      await page.waitForFunction(async (c) => {
        const r = await fetch('/api/0/settings/dashboard.preferences');
        return (await r.json())?.theme === c;
      }, choice);
    }
    await page.reload();
    await waitForView(page, '[data-testid=server-version]');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    await server.request('POST', '/api/0/settings/dashboard.preferences', null); // the defaults
    await page.evaluate(() => localStorage.removeItem('hl.settings'));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the log shows repeated lines once, with their count, and filters by level', async () => {
    // Five refused queries: the same error line five times.
    for (let i = 0; i < 5; i++) {
      await server
        .request('POST', '/api/0/query/', {
          timeperiods: ['2026-01-01T00:00:00Z/2026-01-02T00:00:00Z'],
          query: ['RETURN = categorize([], [[["x"], {"regex": "("}]]);'],
        })
        .catch(() => {});
    }
    // The page reads the log as it was just now (its own requests would add lines to it).
    const log = await server.request('GET', '/api/0/log');
    const { page, problems } = await watchedPage(browser.context);
    await page.route('**/api/0/log', (route) =>
      route.fulfill({ contentType: 'application/json', body: JSON.stringify(log) }),
    );
    await page.goto(`${server.url}/#/server`);
    await waitForView(page, '[data-testid=log-table]');
    const rows = () =>
      page.$$eval('[data-testid=log-table] tbody tr', (els) =>
        els.map((e) => ({
          count: Number(e.dataset.count),
          level: e.dataset.level,
          logger: e.children[3].textContent,
          message: e.children[4].textContent,
        })),
      );
    const all = await rows();
    const said = (e) => e.message.startsWith('Exception on /api/0/query/');
    const errors = all.filter(said);
    assert.equal(errors.length, 1, 'one row for the repeated error');
    assert.equal(errors[0].count, log.filter(said).length);
    assert.ok(errors[0].count >= 5, `×${errors[0].count}`);
    // Recounted from the log as the server gives it: one row for each thing said, and the rows'
    // counts add up to its lines.
    const key = (level, logger, message) => JSON.stringify([level, logger, message]);
    const distinct = new Set(log.map((e) => key(e.level, `${e.logger}:${e.line}`, e.message)));
    assert.equal(all.length, distinct.size);
    assert.equal(new Set(all.map((r) => key(r.level, r.logger, r.message))).size, all.length);
    assert.equal(
      all.reduce((n, r) => n + r.count, 0),
      log.length,
    );
    await page.selectOption('[data-testid=log-level]', 'ERROR');
    const shown = await rows();
    assert.ok(shown.length >= 1 && shown.every((r) => ['ERROR', 'CRITICAL'].includes(r.level)));
    assert.equal(
      shown.reduce((n, r) => n + r.count, 0),
      log.filter((e) => ['ERROR', 'CRITICAL'].includes(e.level)).length,
    );
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Export', () => {
  test('says how large the file will be, shows its progress, and saves it', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${server.url}/#/buckets`);
    await waitForView(page, '[data-testid=export-all][data-estimate]:not([data-estimate=""])');
    const estimate = Number(await page.getAttribute('[data-testid=export-all]', 'data-estimate'));
    assert.match(
      await page.textContent('[data-testid=export-all] button'),
      /Export all.*about [\d.]+ MB/,
    );
    let release;
    const held = new Promise((r) => (release = r));
    await page.route('**/api/0/export', async (route) => {
      await held;
      await route.continue();
    });
    await page.click('[data-testid=export-all] button');
    const progress = await page.waitForSelector('[data-testid=export-all] progress');
    assert.ok(progress);
    assert.match(await page.textContent('[data-testid=export-all] [role=status]'), /of about/);
    const [download] = await Promise.all([page.waitForEvent('download'), release()]);
    assert.equal(download.suggestedFilename(), 'hl-buckets-export.json');
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hl-export-'));
    const file = path.join(dir, 'all.json');
    await download.saveAs(file);
    const bytes = fs.statSync(file).size;
    assert.ok(Math.abs(bytes - estimate) <= 0.1 * bytes, `estimated ${estimate}, file ${bytes}`);
    const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
    for (const [id, b] of Object.entries(doc.buckets))
      assert.equal(
        b.events.length,
        await server.request('GET', `/api/0/buckets/${encodeURIComponent(id)}/events/count`),
      );
    await page.waitForSelector('[data-testid=export-done]');
    fs.rmSync(dir, { recursive: true, force: true });
    await page.unroute('**/api/0/export');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

// The dashboard keeps the person's place and tells true browser time: a real hl-server with three
// hosts (a week of "testhost" whose browser bucket names no browser, three days of "second"
// whose bucket names Firefox, and "tiny" with one window event and no away bucket), driven in
// Debian's Chromium.

import assert from 'node:assert/strict';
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

const yesterday = new Date();
yesterday.setHours(12, 0, 0, 0);
yesterday.setDate(yesterday.getDate() - 1);
const DAY = localDateKey(yesterday);
const earlier = (n) => {
  const d = new Date(yesterday);
  d.setDate(d.getDate() - n);
  return localDateKey(d);
};
const SECOND_DAY = earlier(3);
const TINY_DAY = earlier(4);

let server;
let browser;

before(async () => {
  server = await startServer();
  await server.request(
    'POST',
    '/api/0/import',
    generateData({ days: 7, end: DAY, host: 'testhost' }),
  );
  const doc = JSON.parse(generateData({ days: 3, end: SECOND_DAY, host: 'second', seed: 3 }));
  const web = doc.buckets['hl-watcher-web_second'];
  delete doc.buckets['hl-watcher-web_second'];
  doc.buckets['hl-watcher-web-firefox_second'] = { ...web, id: 'hl-watcher-web-firefox_second' };
  await server.request('POST', '/api/0/import', doc);
  await server.request('POST', '/api/0/buckets/hl-watcher-window_tiny', {
    client: 'hl-watch-desktop',
    type: 'currentwindow',
    hostname: 'tiny',
  });
  await server.request('POST', '/api/0/buckets/hl-watcher-window_tiny/events', [
    { timestamp: `${TINY_DAY}T10:00:00+01:00`, duration: 600, data: { app: 'Code', title: 'x' } },
  ]);
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const ACTIVITY = '[data-testid=activity][data-state=drawn]';
const label = (page) => page.textContent('[data-testid=period-label]');
const waitLabel = (page, text) =>
  page.waitForFunction(
    (t) => document.querySelector('[data-testid=period-label]')?.textContent === t,
    text,
  );

function dayPeriod(key) {
  const [y, m, d] = key.split('-').map(Number);
  return { start: new Date(y, m - 1, d), end: new Date(y, m - 1, d + 1) };
}

async function events(id, { start, end }) {
  const q = `start=${encodeURIComponent(isoLocal(start))}&end=${encodeURIComponent(isoLocal(end))}&limit=-1`;
  return server.request('GET', `/api/0/buckets/${encodeURIComponent(id)}/events?${q}`);
}

/** Events as [start, end] milliseconds, cut to the period, merged where they overlap. */
function spans(list, { start, end }) {
  const out = list
    .map((e) => {
      const s = Date.parse(e.timestamp);
      return [Math.max(s, start.getTime()), Math.min(s + e.duration * 1000, end.getTime())];
    })
    .filter(([s, e]) => e > s)
    .sort((a, b) => a[0] - b[0]);
  const merged = [];
  for (const sp of out) {
    const last = merged.at(-1);
    if (last && sp[0] <= last[1]) last[1] = Math.max(last[1], sp[1]);
    else merged.push([...sp]);
  }
  return merged;
}

function intersect(a, b) {
  const out = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    const s = Math.max(a[i][0], b[j][0]);
    const e = Math.min(a[i][1], b[j][1]);
    if (e > s) out.push([s, e]);
    if (a[i][1] < b[j][1]) i++;
    else j++;
  }
  return out;
}

const seconds = (list) => list.reduce((n, [s, e]) => n + (e - s), 0) / 1000;

describe('Browser time', () => {
  // Recomputed here from the raw events, without the server's query language: the tabs that lie
  // in the focused windows of their own browser while the person was at the computer.
  for (const c of [
    { host: 'testhost', date: DAY, web: 'hl-watcher-web_testhost', apps: ['Chromium', 'Firefox'] },
    { host: 'second', date: SECOND_DAY, web: 'hl-watcher-web-firefox_second', apps: ['Firefox'] },
  ]) {
    test(`counts only while ${c.apps.join(' or ')} had the focus (${c.web})`, async () => {
      const { page, problems } = await watchedPage(browser.context);
      await page.goto(`${server.url}/#/activity?host=${c.host}&date=${c.date}`);
      await waitForView(page, ACTIVITY);
      const shown = Number(await page.getAttribute('[data-testid=web-time]', 'data-seconds'));

      const p = dayPeriod(c.date);
      const win = await events(`hl-watcher-window_${c.host}`, p);
      const present = spans(
        (await events(`hl-watcher-afk_${c.host}`, p)).filter((e) => e.data.status === 'not-afk'),
        p,
      );
      const front = intersect(
        spans(
          win.filter((e) => c.apps.includes(e.data.app)),
          p,
        ),
        present,
      );
      const anyBrowser = intersect(
        spans(
          win.filter((e) => ['Chromium', 'Firefox'].includes(e.data.app)),
          p,
        ),
        present,
      );
      const tabs = intersect(spans(await events(c.web, p), p), front);
      const windowTime = seconds(front);
      // The server fills gaps of up to 5 s between events (the recomputation does not).
      assert.ok(shown > 0, 'the day has browser time');
      assert.ok(
        Math.abs(shown - seconds(tabs)) <= Math.max(60, 0.01 * shown),
        `browser time ${shown} s, recomputed ${seconds(tabs)} s`,
      );
      assert.ok(shown <= windowTime + 60, `browser ${shown} s, its windows ${windowTime} s`);
      if (c.apps.length === 1)
        assert.ok(
          seconds(intersect(spans(await events(c.web, p), p), anyBrowser)) > shown + 60,
          'tabs seen while another browser was in front are left out',
        );
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});

describe('The place in time', () => {
  // Each case: where it starts, the buttons pressed, and the period label after each press.
  const CASES = [
    {
      name: 'Year → Month → Day opens the month and the day looked at',
      start: 'kind=year&date=2026-12-14',
      steps: ['Month', 'Day'],
      labels: ['December 2026', 'Mon 14 Dec 2026'],
    },
    {
      name: 'Week → Year → Week, twice, stays in its year',
      start: 'kind=week&date=2026-12-14',
      steps: ['Year', 'Week', 'Year', 'Week'],
      labels: ['2026', '14 – 20 Dec 2026', '2026', '14 – 20 Dec 2026'],
    },
    {
      name: 'a week across the turn of the year, moved back and forth',
      start: 'kind=week&date=2027-01-01',
      steps: ['Previous week', 'Next week', 'Year', 'Previous year', 'Next year', 'Week'],
      labels: [
        '21 – 27 Dec 2026',
        '28 Dec 2026 – 3 Jan 2027',
        '2027',
        '2026',
        '2027',
        '28 Dec 2026 – 3 Jan 2027',
      ],
    },
    {
      name: 'over the spring change: a day, its week and month, and back',
      start: 'kind=day&date=2026-03-28',
      steps: ['Next day', 'Week', 'Previous week', 'Next week', 'Month', 'Day', 'Previous day'],
      labels: [
        'Sun 29 Mar 2026',
        '23 – 29 Mar 2026',
        '16 – 22 Mar 2026',
        '23 – 29 Mar 2026',
        'March 2026',
        'Sun 29 Mar 2026',
        'Sat 28 Mar 2026',
      ],
    },
    {
      name: 'over the autumn change by months and years',
      start: 'kind=month&date=2026-10-25',
      steps: ['Next month', 'Previous month', 'Day', 'Year', 'Previous year', 'Next year', 'Day'],
      labels: [
        'November 2026',
        'October 2026',
        'Sun 25 Oct 2026',
        '2026',
        '2025',
        '2026',
        'Sun 25 Oct 2026',
      ],
    },
  ];
  for (const c of CASES) {
    test(c.name, async () => {
      const { page, problems } = await watchedPage(browser.context);
      await page.goto(`${server.url}/#/activity?host=testhost&${c.start}`);
      await waitForView(page, '[data-testid=activity]');
      for (const [i, step] of c.steps.entries()) {
        await page.getByRole('button', { name: step, exact: true }).click();
        await waitLabel(page, c.labels[i]);
      }
      const [, date] = /date=([0-9-]+)/.exec(c.start);
      assert.ok(page.url().includes(`date=${date}`), `${page.url()} keeps ${date}`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('moving between views keeps the host and the period', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${server.url}/#/activity?host=second&kind=week&date=${SECOND_DAY}`);
    await waitForView(page, ACTIVITY);
    const week = await label(page);
    const nav = (name) => page.locator('nav.views').getByRole('link', { name, exact: true });
    await nav('Timeline').click();
    await waitForView(page, '[data-testid=timeline-chart][data-drawn=true]');
    assert.equal(await label(page), week);
    assert.equal(await page.inputValue('main select'), 'second');
    await page.getByRole('button', { name: 'Previous week' }).click();
    await page.waitForFunction(
      (t) => document.querySelector('[data-testid=period-label]').textContent !== t,
      week,
    );
    const before = await label(page);
    await nav('Buckets').click();
    await waitForView(page, '[data-testid=bucket-table]');
    await nav('Activity').click();
    await waitForView(page, ACTIVITY);
    assert.equal(await label(page), before);
    assert.equal(await page.inputValue('main select'), 'second');
    assert.ok(page.url().includes('kind=week'), page.url());
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Categories preview', () => {
  for (const c of [
    { host: 'testhost', kind: 'day', date: DAY },
    { host: 'second', kind: 'week', date: SECOND_DAY },
  ]) {
    test(`counts what Activity counts, on the ${c.kind} Activity shows (${c.host})`, async () => {
      const { page, problems } = await watchedPage(browser.context);
      await page.goto(`${server.url}/#/activity?host=${c.host}&kind=${c.kind}&date=${c.date}`);
      await waitForView(page, ACTIVITY);
      const active = Number(await page.getAttribute('[data-testid=active-time]', 'data-seconds'));
      const period = await page.getAttribute('[data-testid=activity]', 'data-period');
      await page.locator('nav.views').getByRole('link', { name: 'Categories' }).click();
      await waitForView(page, `[data-testid=preview-categories][data-period="${period}"]`);
      const rows = await page.$$eval('[data-testid=preview-categories] [data-seconds]', (els) =>
        els.map((e) => Number(e.dataset.seconds)),
      );
      const sum = rows.reduce((a, b) => a + b, 0);
      assert.ok(active > 0);
      assert.ok(Math.abs(sum - active) < 1e-3, `preview ${sum} s, Activity ${active} s`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('opened afresh, shows the last day with data', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${server.url}/#/categories`);
    await waitForView(page, '[data-testid=preview-categories]');
    assert.equal(await page.inputValue('[data-testid=preview-date]'), DAY);
    assert.ok(
      Number(await page.getAttribute('[data-testid=preview-categories]', 'data-total')) > 0,
    );
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Unsaved category rules', () => {
  test('leaving the view asks first, and a "no" keeps the edit', async () => {
    const { page } = await watchedPage(browser.context);
    await page.setViewportSize({ width: 1000, height: 500 });
    await page.goto(`${server.url}/#/categories?date=${DAY}`);
    await waitForView(page, '[data-testid=preview-categories]');
    await page.click('[data-testid=add-rule]');
    // The new rule is in view and has the cursor.
    const focused = await page.evaluate(() => {
      const el = document.activeElement;
      const r = el.getBoundingClientRect();
      const all = document.querySelectorAll('[data-testid=rule-category]');
      return { last: el === all[all.length - 1], inView: r.top >= 0 && r.bottom <= innerHeight };
    });
    assert.deepEqual(focused, { last: true, inView: true });
    await page.keyboard.type('Unsaved > Edit');

    const dialogs = [];
    const answer = (accept) =>
      page.once('dialog', (d) => {
        dialogs.push(d.type());
        return accept ? d.accept() : d.dismiss();
      });
    answer(false);
    await page.locator('nav.views').getByRole('link', { name: 'Activity' }).click();
    await page.waitForFunction(() => location.hash.startsWith('#/categories'));
    assert.equal(await page.inputValue('[data-testid=rule-category] >> nth=-1'), 'Unsaved > Edit');
    assert.equal(await page.getAttribute('main', 'data-view'), 'categories');

    // Leaving the page asks too.
    answer(false);
    await page.close({ runBeforeUnload: true });
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(dialogs, ['confirm', 'beforeunload']);
    assert.equal(page.isClosed(), false);
    answer(true);
    await page.locator('nav.views').getByRole('link', { name: 'Activity' }).click();
    await waitForView(page, ACTIVITY);
    assert.deepEqual(dialogs, ['confirm', 'beforeunload', 'confirm']);
    await page.close();
  });
});

describe('Waiting', () => {
  test('while a period loads, the last one stays in place, dimmed, under a progress bar', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${server.url}/#/activity?host=testhost&date=${DAY}`);
    await waitForView(page, ACTIVITY);
    const height = await page.evaluate(() => document.querySelector('main').scrollHeight);
    let release;
    const held = new Promise((r) => (release = r));
    await page.route('**/api/0/query/**', async (route) => {
      await held;
      await route.continue();
    });
    await page.getByRole('button', { name: 'Previous day' }).click();
    await page.waitForSelector('[data-testid=progress]');
    assert.equal(
      await page.locator('.refreshing[aria-busy=true] [data-testid=activity]').count(),
      1,
    );
    assert.equal(await page.locator('[data-testid=breakdown-chart] canvas').count(), 1);
    const during = await page.evaluate(() => document.querySelector('main').scrollHeight);
    assert.ok(during >= height * 0.9, `the page was ${height} px high, ${during} px while loading`);
    await page.waitForTimeout(500); // the dimming fades in
    await page.screenshot({ path: screenshotPath('activity-loading') });
    release();
    await waitForView(
      page,
      `[data-testid=activity][data-period^="${isoLocal(dayPeriod(earlier(1)).start)}"]`,
    );
    await page.waitForSelector('[data-testid=progress]', { state: 'detached' });
    await page.unroute('**/api/0/query/**');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the Timeline says it is drawing until every row is in', async () => {
    const { page, problems } = await watchedPage(browser.context);
    let release;
    const held = new Promise((r) => (release = r));
    await page.route(/\/js\/chart_lib_timeline-[^/]*\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(`${server.url}/#/timeline?date=${DAY}`);
    await page.waitForSelector('[data-testid=timeline][data-events]');
    const status = '[data-testid=timeline-status]';
    assert.match(await page.textContent(status), /^Drawing [\d,]+ events…/);
    release();
    await waitForView(page, '[data-testid=timeline-chart][data-drawn=true]');
    assert.equal(await page.getAttribute(status, 'data-drawing'), 'false');
    assert.match(await page.textContent(status), /^\d+ rows, [\d,]+ events/);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Timeline rows', () => {
  const CASES = [
    {
      host: '',
      width: 1280,
      names: [
        'second · windows',
        'second · away',
        'Firefox on second',
        'testhost · windows',
        'testhost · away',
        'Browser on testhost',
        'tiny · windows',
      ],
      away: true,
    },
    {
      host: '',
      width: 390,
      names: [
        'second · windows',
        'second · away',
        'Firefox on second',
        'testhost · windows',
        'testhost · away',
        'Browser on testhost',
        'tiny · windows',
      ],
      away: true,
    },
    { host: 'second', width: 390, names: ['windows', 'away', 'Firefox'], away: true },
    { host: 'tiny', width: 1280, names: ['tiny · windows'], away: false },
  ];
  for (const c of CASES) {
    test(`are named for people: ${c.host || 'all hosts'} at ${c.width} px`, async () => {
      const { page, problems } = await watchedPage(browser.context);
      await page.setViewportSize({ width: c.width, height: 900 });
      // A day of "second", which "testhost" has data of too; the week that holds "tiny"'s event.
      const [kind, date] = c.host === 'tiny' ? ['week', TINY_DAY] : ['day', SECOND_DAY];
      await page.goto(`${server.url}/#/timeline?kind=${kind}&date=${date}&host=${c.host}`);
      await waitForView(page, '[data-testid=timeline-chart][data-drawn=true]');
      const names = (await page.getAttribute('[data-testid=timeline-chart]', 'data-names')).split(
        '\n',
      );
      assert.equal(new Set(names).size, names.length, `names stay apart: ${names.join(', ')}`);
      assert.equal(names.length, c.names.length);
      // On a phone the names may be shorter, never merged: each keeps what its row holds.
      names.forEach((n, i) => {
        const full = c.names[i];
        const what = full.includes(' on ') ? full.split(' on ')[0] : full.split(' · ').pop();
        assert.ok(c.width < 640 ? n.startsWith(what) : n === full, `${n} stands for ${full}`);
      });
      const text = await page.textContent('[data-testid=timeline-status]');
      assert.equal(text.includes('shaded: away'), c.away, text);
      const legend = await page.$$eval('[data-testid=timeline-legend] li[data-label]', (els) =>
        els.map((e) => e.dataset.label),
      );
      assert.ok(legend.includes('Code'), legend.join(', '));
      const swatches = await page.$$eval('[data-testid=timeline-legend] .swatch', (els) =>
        els.map((e) => getComputedStyle(e).backgroundColor),
      );
      assert.equal(new Set(swatches).size, swatches.length, `one colour each: ${swatches}`);
      assert.equal(legend.includes('afk'), c.away);
      if (c.width < 640) {
        const overflow = await page.evaluate(
          () => document.documentElement.scrollWidth - window.innerWidth,
        );
        assert.ok(overflow <= 0, `${overflow}px wider than the window`);
      }
      // Hovering a row's name tells its bucket id.
      // The plot lies 10 px below the chart's top and 60 px above its bottom.
      const box = await page.locator('[data-testid=timeline-chart]').boundingBox();
      const firstRow = box.y + 10 + (box.height - 70) / names.length / 2;
      let title = null;
      for (let x = 12; x < 220 && !title; x += 6) {
        for (const dy of [0, -4, 4]) {
          await page.mouse.move(box.x + x, firstRow + dy);
          title = await page.getAttribute('[data-testid=timeline-chart]', 'title');
          if (title) break;
        }
      }
      assert.ok(title && /^hl-watcher-/.test(title), `tooltip ${title}`);
      await page.screenshot({
        path: screenshotPath(`timeline-${c.host || 'all'}-${c.width}`),
        fullPage: true,
      });
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});

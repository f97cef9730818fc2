// The dashboard in a real browser against a real hl-server holding a week of generated data.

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
const AFK = `hl-watcher-afk_${HOST}`;
const WEB = `hl-watcher-web_${HOST}`;

// The generated week ends yesterday, so that the day under test is a whole, past day.
const yesterday = new Date();
yesterday.setHours(12, 0, 0, 0);
yesterday.setDate(yesterday.getDate() - 1);
const DAY = localDateKey(yesterday);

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

const READY = {
  activity: '[data-testid=activity][data-state=drawn]',
  timeline: '[data-testid=timeline-chart][data-drawn=true]',
  buckets: '[data-testid=bucket-table]',
  query: '[data-testid=query-text]',
  categories: '[data-testid=preview-categories]',
  server: '[data-testid=server-version]',
};

async function open(page, view, params = '') {
  await page.goto(`${server.url}/#/${view}${params ? `?${params}` : ''}`);
  await waitForView(page, READY[view]);
}

/** Opens a view showing the generated data: the day under test, or the afk bucket's events. */
async function openFilled(page, view) {
  if (view === 'buckets') {
    await open(page, view, `bucket=${AFK}`);
    await waitForView(page, '[data-testid=event-table]');
  } else {
    await open(
      page,
      view,
      ['activity', 'timeline', 'categories'].includes(view) ? `date=${DAY}` : '',
    );
  }
}

/** A day, or the Monday-based week, as the dashboard's default settings cut them. */
function period(kind, dateKey) {
  const [y, m, d] = dateKey.split('-').map(Number);
  let start = new Date(y, m - 1, d);
  let end = new Date(y, m - 1, d + 1);
  if (kind === 'week') {
    const back = (start.getDay() + 6) % 7;
    start = new Date(y, m - 1, d - back);
    end = new Date(y, m - 1, d - back + 7);
  }
  return { start, end, text: `${isoLocal(start)}/${isoLocal(end)}` };
}

// The test's own statement of what the Activity view must show, written independently of
// the dashboard's query builder.
const ACTIVE = [
  `w = flood(query_bucket("${WINDOW}"));`,
  `a = flood(query_bucket("${AFK}"));`,
  `a = filter_keyvals(a, "status", ["not-afk"]);`,
  `w = filter_period_intersect(w, a);`,
];

// The generator's browsers, by their window names. Its browser bucket names none, so its tabs
// count while either browser's window has the focus.
const BROWSER_APPS = ['Chromium', 'Firefox'];

async function httpActivity(periods) {
  return server.request('POST', '/api/0/query/', {
    timeperiods: periods,
    query: [
      `front = filter_keyvals(flood(query_bucket("${WINDOW}")), "app", ${JSON.stringify(BROWSER_APPS)});`,
      ...ACTIVE,
      `web = filter_period_intersect(filter_period_intersect(flood(query_bucket("${WEB}")), front), a);`,
      `web = split_url_events(web);`,
      `RETURN = {"total": sum_durations(w), "web": sum_durations(web), "apps": sort_by_duration(merge_events_by_keys(w, ["app"])), "domains": sort_by_duration(merge_events_by_keys(web, ["$domain"]))};`,
    ],
  });
}

async function listed(page, testId) {
  return page.$$eval(`[data-testid=${testId}] [data-seconds]`, (els) =>
    els.map((e) => ({ name: e.dataset.name, seconds: Number(e.dataset.seconds) })),
  );
}

function near(actual, expected, what) {
  assert.ok(
    Math.abs(actual - expected) < 1e-6,
    `${what}: dashboard shows ${actual}, the server answers ${expected}`,
  );
}

describe('every view', () => {
  for (const theme of ['light', 'dark']) {
    test(`loads without console errors (${theme} theme)`, async () => {
      const { page, problems } = await watchedPage(browser.context);
      await page.emulateMedia({ colorScheme: theme });
      for (const view of Object.keys(READY)) {
        await openFilled(page, view);
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
        await page.screenshot({ path: screenshotPath(`${view}-${theme}`), fullPage: true });
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('fits a narrow window without sideways scrolling', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.setViewportSize({ width: 400, height: 800 });
    for (const view of Object.keys(READY)) {
      await openFilled(page, view);
      const overflow = await page.evaluate(
        () => document.documentElement.scrollWidth - window.innerWidth,
      );
      assert.ok(overflow <= 0, `${view} is ${overflow}px wider than the window`);
      await page.screenshot({ path: screenshotPath(`${view}-narrow`), fullPage: true });
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Activity', () => {
  for (const kind of ['day', 'week']) {
    test(`totals of a ${kind} equal the same queries over HTTP`, async () => {
      const { page, problems } = await watchedPage(browser.context);
      await open(page, 'activity', `kind=${kind}&date=${DAY}`);
      const p = period(kind, DAY);
      const [expected] = await httpActivity([p.text]);
      assert.ok(expected.total > 0, 'the generated data hold activity for the period');

      const shown = Number(await page.getAttribute('[data-testid=active-time]', 'data-seconds'));
      near(shown, expected.total, 'active time');
      const web = Number(await page.getAttribute('[data-testid=web-time]', 'data-seconds'));
      near(web, expected.web, 'browser time');
      const browserWindows = expected.apps
        .filter((a) => BROWSER_APPS.includes(a.data.app))
        .reduce((n, a) => n + a.duration, 0);
      assert.ok(web > 0 && web <= browserWindows, `browser ${web} s, windows ${browserWindows} s`);
      const apps = await listed(page, 'top-apps');
      assert.ok(apps.length > 0);
      apps.forEach((a, i) => {
        assert.equal(a.name, expected.apps[i].data.app);
        near(a.seconds, expected.apps[i].duration, `time of ${a.name}`);
      });
      const domains = await listed(page, 'top-domains');
      assert.ok(domains.length > 0);
      domains.forEach((d, i) => {
        assert.equal(d.name, expected.domains[i].data.$domain);
        near(d.seconds, expected.domains[i].duration, `time on ${d.name}`);
      });

      // The breakdown: one bar per hour of the day, or per day of the week.
      const parts = [];
      if (kind === 'day')
        for (let h = 0; h < 24; h++)
          parts.push(
            `${isoLocal(new Date(p.start.getTime() + h * 3600e3))}/${isoLocal(new Date(p.start.getTime() + (h + 1) * 3600e3))}`,
          );
      else
        for (let d = 0; d < 7; d++)
          parts.push(
            `${isoLocal(new Date(p.start.getFullYear(), p.start.getMonth(), p.start.getDate() + d))}/${isoLocal(new Date(p.start.getFullYear(), p.start.getMonth(), p.start.getDate() + d + 1))}`,
          );
      const perPart = await httpActivity(parts);
      const bars = await listed(page, 'breakdown-table');
      assert.equal(bars.length, parts.length);
      bars.forEach((b, i) => near(b.seconds, perPart[i].total, `bar ${i}`));
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('the figures do not wait for the chart library, and the charts draw once it is there', async () => {
    const { page, problems } = await watchedPage(browser.context);
    let release;
    const held = new Promise((r) => (release = r));
    await page.route(/\/js\/chart_lib-[^/]*\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(`${server.url}/#/activity?date=${DAY}`);
    // The table rows sit in a closed <details>: present, not visible.
    await page.waitForSelector('[data-testid=breakdown-table] [data-seconds]', {
      state: 'attached',
    });
    const [expected] = await httpActivity([period('day', DAY).text]);
    near(
      Number(await page.getAttribute('[data-testid=active-time]', 'data-seconds')),
      expected.total,
      'active time before the charts',
    );
    assert.equal(await page.getAttribute('[data-testid=activity]', 'data-state'), 'loaded');
    assert.equal(await page.getAttribute('[data-testid=breakdown-chart]', 'data-drawn'), 'false');
    assert.equal(await page.getAttribute('[data-testid=category-chart]', 'data-drawn'), 'false');

    release();
    await waitForView(page, READY.activity);
    for (const chart of ['breakdown-chart', 'category-chart']) {
      assert.equal(await page.getAttribute(`[data-testid=${chart}]`, 'data-drawn'), 'true');
      assert.equal(
        await page.locator(`[data-testid=${chart}] canvas`).count(),
        1,
        `${chart} has its canvas`,
      );
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a chart library that fails to load is reported in place and loads on a retry', async () => {
    const { page } = await watchedPage(browser.context);
    const lib = /\/js\/chart_lib-[^/]*\.js$/;
    await page.route(lib, (route) => route.abort());
    await page.goto(`${server.url}/#/activity?date=${DAY}`);
    await page.waitForSelector('.error-box');
    assert.match(await page.locator('.error-box').first().innerText(), /Could not load the charts/);
    // The figures are there all the same.
    assert.ok(Number(await page.getAttribute('[data-testid=active-time]', 'data-seconds')) > 0);
    assert.ok((await page.locator('[data-testid=breakdown-table] [data-seconds]').count()) > 0);

    await page.unroute(lib);
    const retry = page.getByRole('button', { name: 'Try again' });
    assert.equal(await retry.count(), 2, 'each chart offers a retry');
    while ((await retry.count()) > 0) await retry.first().click();
    await page.waitForSelector(READY.activity);
    assert.equal(await page.locator('.error-box').count(), 0);
    await page.close();
  });

  test('the arrow keys move to the previous and next day', async () => {
    const { page } = await watchedPage(browser.context);
    await open(page, 'activity', `date=${DAY}`);
    const before = await page.textContent('[data-testid=period-label]');
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction(
      (b) => document.querySelector('[data-testid=period-label]').textContent !== b,
      before,
    );
    const dayBefore = new Date(yesterday);
    dayBefore.setDate(dayBefore.getDate() - 1);
    assert.ok(page.url().includes(`date=${localDateKey(dayBefore)}`), page.url());
    // Straight after the label changed: the keys must act on the day now on screen.
    const middle = await page.textContent('[data-testid=period-label]');
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(
      (b) => document.querySelector('[data-testid=period-label]').textContent !== b,
      middle,
    );
    assert.equal(await page.textContent('[data-testid=period-label]'), before);
    assert.ok(page.url().includes(`date=${DAY}`), page.url());
    await page.close();
  });
  test('the Year shows its weeks cut at its bounds, adding up to its active time', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await open(page, 'activity', `date=${DAY}`);
    await page.getByRole('button', { name: 'Year' }).click();
    await waitForView(page, '[data-testid=trends-chart][data-drawn=true]');
    await waitForView(page, READY.activity);
    const year = yesterday.getFullYear();
    assert.equal(await page.textContent('[data-testid=period-label]'), String(year));
    assert.ok(page.url().includes('kind=year'), page.url());
    assert.ok((await page.getAttribute('[data-testid=trends-chart]', 'data-names')).length > 0);
    await page.screenshot({ path: screenshotPath('activity-year'), fullPage: true });

    const weeks = await page.$$eval('[data-testid=breakdown-table] [data-period]', (rows) =>
      rows.map((r) => ({ period: r.dataset.period, seconds: Number(r.dataset.seconds) })),
    );
    // The weeks are the year: from its first instant to its last, without gap or overlap.
    const first = new Date(year, 0, 1);
    const next = new Date(year + 1, 0, 1);
    assert.equal(weeks[0].period.split('/')[0], isoLocal(first));
    assert.equal(weeks.at(-1).period.split('/')[1], isoLocal(next));
    weeks
      .slice(1)
      .forEach((w, i) => assert.equal(w.period.split('/')[0], weeks[i].period.split('/')[1]));
    // Their sum is the card's active time, and the year's active time over HTTP.
    const card = Number(await page.getAttribute('[data-testid=active-time]', 'data-seconds'));
    const [whole] = await httpActivity([`${isoLocal(first)}/${isoLocal(next)}`]);
    near(card, whole.total, 'active time of the year');
    const sum = weeks.reduce((n, w) => n + w.seconds, 0);
    assert.ok(Math.abs(sum - card) < 1e-3, `weeks add up to ${sum} s, the card says ${card} s`);
    // The generated days lie in the weeks (as the year cuts them) that hold the day under test
    // and the days before it in the same year.
    const filled = weeks.filter((w) => w.seconds > 0);
    assert.ok(filled.length >= 1 && filled.length <= 2, `${filled.length} filled weeks`);
    const perWeek = await httpActivity(filled.map((w) => w.period));
    filled.forEach((w, i) => near(w.seconds, perWeek[i].total, `week ${w.period}`));

    // A week's row opens that week; back in the Year, the arrow goes to the year before.
    const label = (text) =>
      page.waitForFunction(
        (t) => document.querySelector('[data-testid=period-label]').textContent === t,
        text,
      );
    await page.click('[data-testid=trends-chart] ~ details > summary');
    await page.click(`[data-testid=breakdown-table] [data-period="${filled.at(-1).period}"] a`);
    await page.waitForSelector('button[aria-label="Previous week"]');
    await page.goBack();
    await label(String(year));
    await page.getByRole('button', { name: 'Previous year' }).click();
    await label(String(year - 1));
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Categories', () => {
  test('a rule edited in the editor changes the category chart', async () => {
    const { page, problems } = await watchedPage(browser.context);
    const p = period('day', DAY);
    const [act] = await httpActivity([p.text]);
    const app = act.apps[0].data.app;
    const regex = `^${app.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
    const category = 'Testing > Probe > Here';

    await open(page, 'activity', `date=${DAY}`);
    const namesBefore = (
      await page.getAttribute('[data-testid=category-chart]', 'data-names')
    ).split('\n');
    assert.ok(!namesBefore.includes(category));

    await open(page, 'categories', `date=${DAY}`);
    await page.click('[data-testid=add-rule]');
    await page.locator('[data-testid=rule-category]').last().fill(category);
    await page.locator('[data-testid=rule-regex]').last().fill(regex);
    // The live preview picks the rule up before it is saved.
    await page.waitForSelector(`[data-testid=preview-categories] [data-name="${category}"]`, {
      timeout: 60_000,
    });
    await page.click('[data-testid=save-rules]');

    await open(page, 'activity', `date=${DAY}`);
    const namesAfter = (
      await page.getAttribute('[data-testid=category-chart]', 'data-names')
    ).split('\n');
    assert.ok(namesAfter.includes(category), `chart shows ${namesAfter.join(', ')}`);

    const [expected] = await server.request('POST', '/api/0/query/', {
      timeperiods: [p.text],
      query: [
        ...ACTIVE,
        `w = categorize(w, [[["Testing", "Probe", "Here"], {"regex": "${regex.replace(/"/g, '\\"')}"}]]);`,
        `RETURN = merge_events_by_keys(w, ["$category"]);`,
      ],
    });
    const want = expected.find(
      (e) => JSON.stringify(e.data.$category) === JSON.stringify(['Testing', 'Probe', 'Here']),
    );
    assert.ok(want && want.duration > 0);
    const row = (await listed(page, 'category-table')).find((r) => r.name === category);
    near(row.seconds, want.duration, `time of ${category}`);
    assert.deepEqual(problems, []);
    await page.evaluate(() => localStorage.removeItem('hl.categories'));
    await server.request('POST', '/api/0/settings/dashboard.categories', null); // the defaults
    await page.close();
  });
});

describe('Buckets', () => {
  test('a bucket exported and imported back has the same events', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await open(page, 'buckets', `bucket=${AFK}`);
    await waitForView(page, '[data-testid=bucket-events][data-count]:not([data-count=""])');
    const count = Number(await page.getAttribute('[data-testid=bucket-events]', 'data-count'));
    assert.ok(count > 0);
    assert.equal(count, await server.request('GET', `/api/0/buckets/${AFK}/events/count`));

    const row = page.locator(`tr[data-bucket="${AFK}"]`);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      row.getByRole('button', { name: `Export ${AFK}` }).click(),
    ]);
    assert.equal(download.suggestedFilename(), `hl-bucket-export_${AFK}.json`);
    const file = path.join(
      fs.mkdtempSync(path.join(os.tmpdir(), 'hl-export-')),
      download.suggestedFilename(),
    );
    await download.saveAs(file);

    await row.getByRole('button', { name: `Delete ${AFK}` }).click();
    await page.getByRole('button', { name: 'Delete bucket' }).click();
    await page.waitForSelector(`tr[data-bucket="${AFK}"]`, { state: 'detached' });
    assert.ok(!(AFK in (await server.request('GET', '/api/0/buckets/'))));

    await page.setInputFiles('[data-testid=import-input]', file);
    await waitForView(page, '[data-testid=import-result] [role=status]');
    await page.click(`tr[data-bucket="${AFK}"] a`);
    await waitForView(page, '[data-testid=bucket-events][data-count]:not([data-count=""])');
    assert.equal(
      Number(await page.getAttribute('[data-testid=bucket-events]', 'data-count')),
      count,
    );
    assert.equal(await server.request('GET', `/api/0/buckets/${AFK}/events/count`), count);
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Query', () => {
  test('shows events as a table and a failing query with the error kind and message', async () => {
    const { page } = await watchedPage(browser.context);
    await open(page, 'query');
    await page.fill('[data-testid=query-periods]', period('day', DAY).text);
    await page.fill(
      '[data-testid=query-text]',
      `RETURN = sort_by_duration(merge_events_by_keys(query_bucket("${WINDOW}"), ["app"]));`,
    );
    await page.click('[data-testid=query-run]');
    await waitForView(page, '[data-testid=result-table]');
    assert.ok((await page.locator('[data-testid=result-table] tbody tr').count()) > 0);

    await page.fill('[data-testid=query-text]', 'RETURN = not_defined_here;');
    await page.keyboard.press('Control+Enter');
    await page.waitForSelector('[data-testid=error-type]');
    assert.equal(await page.textContent('[data-testid=error-type]'), 'The query cannot be run:');
    assert.equal(
      await page.getAttribute('.error-box', 'data-error-type'),
      'QueryInterpretException',
    );
    assert.match(await page.textContent('[data-testid=error-message]'), /not_defined_here/);
    await page.close();
  });
});

// Benchmark of the Activity view for a year, a month, a week and a day, over a year of generated
// data (--days) or over a database file of a year (--db), and of the Timeline of one day that
// holds --timeline-events events (default 20,000; 0 leaves it out), measured in the browser:
// the time from navigation to both charts drawn, against the time the server takes to answer
// the view's own queries alone (the same two requests, sent in parallel from the same page).
// Also reports when the view sent its queries, got the answers and had the chart library ready
// (its performance marks), the machine's load average, and the size of the built bundle: what
// the page loads at once and what it loads on demand.
// Usage: npm run bench [-- --runs N --kinds year,month,week,day --storage METHOD
//                          (--days N | --db FILE) --pause SECONDS --timeline-events N]
// The Timeline's day is the last day, on a host of its own ("busyhost", a window and a browser
// bucket whose events follow each other from 08:00 to 22:00); it is timed from navigation to its
// chart drawn (the mark hl:timeline-drawn), beside the time its events take to read alone.
// --pause waits that long before each navigation: long enough, and the server has handed the
// memory of the previous queries back to the system, as after a person's pause.
// A --db file is copied into the server's directories (backups off) and the periods shown end on
// the day of its newest window event; it must be a database of the --storage method.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {
  loadGenerated,
  localDateKey,
  waitForView,
  startBrowser,
  startServer,
  WEBUI_DIR,
} from './harness.mjs';

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? Number(args[i + 1]) : dflt;
};
const text = (name, dflt) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : dflt;
};
const RUNS = opt('runs', 5);
const DAYS = opt('days', 365);
const STORAGE = text('storage', null); // else the server's default
const KINDS = text('kinds', 'month,week,day').split(',');
const DB = text('db', null);
const PAUSE_MS = opt('pause', 0) * 1000;
const TIMELINE_EVENTS = opt('timeline-events', 20000);
const DB_NAMES = { sqlite: 'sqlite-testing.v1.db', orm: 'orm-sqlite-testing.v2.db' };
if (DB && !DB_NAMES[STORAGE]) throw new Error(`--db needs --storage ${Object.keys(DB_NAMES)}`);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** The built files, raw and gzipped, in three groups: what the page needs for its first paint
 * (index.html and the script and style it loads), what it preloads (modulepreload links:
 * fetched and compiled at once, run when a chart is drawn), and chunks loaded on demand. */
function bundleSize() {
  const dir = process.env.HL_STATIC_DIR ?? path.resolve(WEBUI_DIR, '../server/static');
  const html = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  const preloaded = new Set(
    [...html.matchAll(/<link rel="modulepreload"[^>]*href="\/([^"]+)"/g)].map((m) => m[1]),
  );
  const named = new Set(
    [...html.matchAll(/(?:src|href)="\/([^"]+)"/g)]
      .map((m) => m[1])
      .filter((f) => !preloaded.has(f)),
  );
  const size = (rel) => {
    const b = fs.readFileSync(path.join(dir, rel));
    return { file: rel, raw: b.length, gz: zlib.gzipSync(b, { level: 9 }).length };
  };
  const files = [size('index.html')];
  for (const sub of ['js', 'css', 'assets']) {
    if (!fs.existsSync(path.join(dir, sub))) continue;
    for (const name of fs.readdirSync(path.join(dir, sub))) files.push(size(`${sub}/${name}`));
  }
  const initial = files.filter((f) => f.file === 'index.html' || named.has(f.file));
  const preload = files.filter((f) => preloaded.has(f.file));
  const later = files.filter((f) => !initial.includes(f) && !preload.includes(f));
  return { initial, preload, later };
}
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;

const loadStart = os
  .loadavg()
  .map((x) => x.toFixed(2))
  .join(', ');
const server = await startServer(STORAGE ? ['--storage', STORAGE] : [], {
  prepare: DB
    ? ({ data, config }) => {
        fs.copyFileSync(DB, path.join(data, DB_NAMES[STORAGE]));
        fs.writeFileSync(path.join(config, 'hl-server.toml'), '[server-testing]\nbackups = 0\n');
      }
    : undefined,
});
/** The server's processor time so far (user and system, all threads) in milliseconds. */
const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const serverCpuMs = () => {
  const fields = fs.readFileSync(`/proc/${server.pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / CLOCK_TICKS;
};
const stored = (id) =>
  server.request('GET', `/api/0/buckets/${encodeURIComponent(id)}/events/count`);
let endKey;
let benchHost = 'benchhost';
let counts = {};
if (DB) {
  const buckets = await server.request('GET', '/api/0/buckets/');
  for (const id of Object.keys(buckets)) counts[id] = await stored(id);
  const windows = Object.values(buckets).find((b) => b.type === 'currentwindow');
  endKey = localDateKey(new Date(windows.last_updated));
  benchHost = windows.hostname;
  console.error(`opened ${DB} (${STORAGE}): ${JSON.stringify(counts)}, last day ${endKey}`);
} else {
  const end = new Date();
  end.setDate(end.getDate() - 1);
  endKey = localDateKey(end);
  const t0 = Date.now();
  counts = await loadGenerated(server, { days: DAYS, end: endKey, host: 'benchhost' });
  for (const [id, n] of Object.entries(counts)) {
    const m = await stored(id);
    if (m !== n) throw new Error(`${id}: ${n} events generated, ${m} stored`);
  }
  console.error(`imported ${DAYS} days in ${Date.now() - t0} ms: ${JSON.stringify(counts)}`);
}

/** A day of `n` events on a host of its own: 70 % window events, 30 % browser tabs, each
 * bucket's events one after the other from 08:00 to 22:00 of the day `key`. */
async function addBusyDay(n, key) {
  const [y, m, d] = key.split('-').map(Number);
  const from = new Date(y, m - 1, d, 8).getTime();
  const span = 14 * 3600e3;
  const apps = ['Code', 'Firefox', 'Terminal', 'Slack', 'Files', 'Thunderbird', 'Zoom', 'GIMP'];
  const make = (count, data) =>
    Array.from({ length: count }, (_, i) => ({
      timestamp: new Date(from + (i * span) / count).toISOString(),
      duration: span / count / 1000,
      data: data(i),
    }));
  const buckets = [
    [
      'hl-watcher-window_busyhost',
      'currentwindow',
      Math.round(n * 0.7),
      (i) => ({
        app: apps[(i * 7) % apps.length],
        title: `Window ${i % 900}`,
      }),
    ],
    [
      'hl-watcher-web-firefox_busyhost',
      'web.tab.current',
      n - Math.round(n * 0.7),
      (i) => ({
        url: `https://site${i % 40}.example/page/${i}`,
        title: `Page ${i}`,
        audible: false,
        incognito: false,
      }),
    ],
  ];
  for (const [id, type, count, data] of buckets) {
    await server.request('POST', `/api/0/buckets/${id}`, {
      client: 'bench',
      type,
      hostname: 'busyhost',
    });
    await server.request('POST', `/api/0/buckets/${id}/events`, make(count, data));
  }
}

async function timelineRuns(key) {
  const view = [];
  const read = [];
  const alone = [];
  for (let i = 0; i < RUNS + 1; i++) {
    if (PAUSE_MS > 0) await new Promise((resolve) => setTimeout(resolve, PAUSE_MS));
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/#/timeline?host=busyhost&date=${key}`);
    await waitForView(page, '[data-testid=timeline-chart][data-drawn=true]', 600_000);
    const shown = Number(await page.getAttribute('[data-testid=timeline]', 'data-events'));
    if (shown !== TIMELINE_EVENTS)
      throw new Error(`the Timeline shows ${shown} events, not ${TIMELINE_EVENTS}`);
    const at = await page.evaluate(() =>
      ['hl:timeline-drawn', 'hl:timeline-events-read'].map(
        (n) => performance.getEntriesByName(n)[0]?.startTime ?? NaN,
      ),
    );
    const fetchMs = await page.evaluate(async (k) => {
      const [yy, mm, dd] = k.split('-').map(Number);
      const iso = (d) => encodeURIComponent(d.toISOString());
      const q = `start=${iso(new Date(yy, mm - 1, dd))}&end=${iso(new Date(yy, mm - 1, dd + 1))}&limit=-1`;
      const t = performance.now();
      await Promise.all(
        ['hl-watcher-window_busyhost', 'hl-watcher-web-firefox_busyhost'].map((id) =>
          fetch(`/api/0/buckets/${id}/events?${q}`).then((r) => r.json()),
        ),
      );
      return performance.now() - t;
    }, key);
    await page.close();
    if (i === 0) continue;
    view.push(at[0]);
    read.push(at[1]);
    alone.push(fetchMs);
  }
  return { view: median(view), read: median(read), alone: median(alone) };
}

/** The day each period is opened on: the last day for a day and its week; for a month and a
 * year the one that holds the day half a month (a month) or half the data (a year) before it,
 * so that they are full of data rather than just begun (the last day of data is yesterday, and
 * a month or year just begun holds a few days only). */
function shownDay(kind) {
  const [y, m, d] = endKey.split('-').map(Number);
  const back =
    kind === 'month' ? 15 : kind === 'year' ? Math.floor(Math.min(DB ? 365 : DAYS, 365) / 2) : 0;
  return localDateKey(new Date(y, m - 1, d - back));
}

if (TIMELINE_EVENTS > 0) await addBusyDay(TIMELINE_EVENTS, endKey);
const browser = await startBrowser();
const results = [];
let timeline = null;
try {
  for (const kind of KINDS) {
    const view = [];
    const queries = [];
    const cpus = [];
    const marks = { sent: [], answered: [], lib: [] };
    for (let i = 0; i < RUNS + 1; i++) {
      if (PAUSE_MS > 0) await new Promise((resolve) => setTimeout(resolve, PAUSE_MS));
      const page = await browser.context.newPage();
      // The generated host by name: the Timeline's busy host has newer events and would be the
      // view's first choice.
      await page.goto(
        `${server.url}/#/activity?kind=${kind}&date=${shownDay(kind)}&host=${encodeURIComponent(benchHost)}`,
      );
      await waitForView(page, '[data-testid=activity][data-state=drawn]', 600_000);
      const at = await page.evaluate(() =>
        Object.fromEntries(
          [
            'hl:activity-drawn',
            'hl:activity-queries-sent',
            'hl:activity-answered',
            'hl:chart-lib-ready',
          ].map((n) => [n, performance.getEntriesByName(n)[0]?.startTime ?? NaN]),
        ),
      );
      const drawn = at['hl:activity-drawn'];
      // The same two queries, sent the same way, from the same page, with nothing to draw; and
      // the processor time the server spent on them (both threads).
      const cpu0 = serverCpuMs();
      const alone = await page.evaluate(async () => {
        const q = window.__hlActivity;
        const send = (name, body) =>
          fetch(`/api/0/query/?name=${name}`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify(body),
          }).then((r) => r.json());
        const t = performance.now();
        await Promise.all([
          send('activity-summary', q.summary),
          send('activity-breakdown', q.breakdown),
        ]);
        return performance.now() - t;
      });
      const cpu = serverCpuMs() - cpu0;
      await page.close();
      if (i === 0) continue; // the first run warms the server's caches and the browser's
      view.push(drawn);
      queries.push(alone);
      cpus.push(cpu);
      marks.sent.push(at['hl:activity-queries-sent']);
      marks.answered.push(at['hl:activity-answered']);
      marks.lib.push(at['hl:chart-lib-ready']);
    }
    results.push({
      kind,
      day: shownDay(kind),
      view: median(view),
      queries: median(queries),
      cpu: median(cpus),
      sent: median(marks.sent),
      answered: median(marks.answered),
      lib: median(marks.lib),
    });
  }
  // After the Activity view: the server has settled after the import by then.
  if (TIMELINE_EVENTS > 0) timeline = await timelineRuns(endKey);
} finally {
  await browser.close();
  await server.stop();
}

const size = bundleSize();
const load = os
  .loadavg()
  .map((x) => x.toFixed(2))
  .join(', ');
console.log(
  `Activity view on ${DB ? `${DB}` : `${DAYS} days of generated data`} (${Object.values(counts).reduce((a, b) => a + b, 0)} events, storage ${STORAGE ?? 'default'}), median of ${RUNS} runs${PAUSE_MS > 0 ? `, each after a pause of ${PAUSE_MS / 1000} s` : ''}; load average at the end ${load} (at the start ${loadStart}):`,
);
console.log('');
console.log(
  '| period | of | navigation to charts drawn (ms) | its queries alone (ms) | ratio | server CPU for them (ms) | queries sent at (ms) | answered at (ms) | chart library ready at (ms) |',
);
console.log('|---|---|---:|---:|---:|---:|---:|---:|---:|');
for (const r of results) {
  console.log(
    `| ${r.kind} | ${r.day} | ${r.view.toFixed(0)} | ${r.queries.toFixed(0)} | ${(r.view / r.queries).toFixed(2)} | ${r.cpu.toFixed(0)} | ${r.sent.toFixed(0)} | ${r.answered.toFixed(0)} | ${r.lib.toFixed(0)} |`,
  );
}
console.log('');
if (timeline) {
  console.log(
    `Timeline of one day with ${TIMELINE_EVENTS.toLocaleString('en')} events (two buckets of one host), median of ${RUNS} runs:`,
  );
  console.log('');
  console.log(
    '| navigation to chart drawn (ms) | events read at (ms) | its event reads alone (ms) |',
  );
  console.log('|---:|---:|---:|');
  console.log(
    `| ${timeline.view.toFixed(0)} | ${timeline.read.toFixed(0)} | ${timeline.alone.toFixed(0)} |`,
  );
  console.log('');
}
const sum = (fs_, k) => fs_.reduce((n, f) => n + f[k], 0);
console.log(
  `First paint (${size.initial.map((f) => f.file).join(', ')}): ${kib(sum(size.initial, 'raw'))}, ${kib(sum(size.initial, 'gz'))} gzipped.`,
);
for (const f of size.preload)
  console.log(
    `Preloaded, run when charts are drawn: ${f.file}: ${kib(f.raw)}, ${kib(f.gz)} gzipped.`,
  );
for (const f of size.later)
  console.log(`On demand: ${f.file}: ${kib(f.raw)}, ${kib(f.gz)} gzipped.`);

// Benchmark of the Activity view for a month, a week and a day, over a year of generated data
// (--days), measured in the browser:
// the time from navigation to both charts drawn, against the time the server takes to answer
// the view's own queries alone (the same two requests, sent in parallel from the same page).
// Also reports the size of the built bundle.
// Usage: npm run bench [-- --runs N --days N --storage METHOD]

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { loadGenerated, localDateKey, waitForView, startBrowser, startServer, WEBUI_DIR } from './harness.mjs';

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? Number(args[i + 1]) : dflt;
};
const RUNS = opt('runs', 5);
const DAYS = opt('days', 365);
const storageAt = args.indexOf('--storage');
const STORAGE = storageAt >= 0 ? args[storageAt + 1] : null; // else the server's default

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function bundleSize() {
  const dir = process.env.HL_STATIC_DIR ?? path.resolve(WEBUI_DIR, '../server/static');
  let raw = 0;
  let gz = 0;
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) {
        if (d === dir && !['js', 'css', 'assets'].includes(e.name)) continue;
        walk(p);
      } else if (d !== dir || e.name === 'index.html') {
        const b = fs.readFileSync(p);
        raw += b.length;
        gz += zlib.gzipSync(b, { level: 9 }).length;
      }
    }
  };
  walk(dir);
  return { raw, gz };
}

const end = new Date();
end.setDate(end.getDate() - 1);
const endKey = localDateKey(end);

const server = await startServer(STORAGE ? ['--storage', STORAGE] : []);
const t0 = Date.now();
const counts = await loadGenerated(server, { days: DAYS, end: endKey, host: 'benchhost' });
for (const [id, n] of Object.entries(counts)) {
  const stored = await server.request('GET', `/api/0/buckets/${encodeURIComponent(id)}/events/count`);
  if (stored !== n) throw new Error(`${id}: ${n} events generated, ${stored} stored`);
}
console.error(`imported ${DAYS} days in ${Date.now() - t0} ms: ${JSON.stringify(counts)}`);

const browser = await startBrowser();
const results = [];
try {
  for (const [kind, date] of [
    ['month', endKey],
    ['week', endKey],
    ['day', endKey],
  ]) {
    const view = [];
    const queries = [];
    for (let i = 0; i < RUNS + 1; i++) {
      const page = await browser.context.newPage();
      await page.goto(`${server.url}/#/activity?kind=${kind}&date=${date}`);
      await waitForView(page, '[data-testid=activity][data-state=drawn]', 600_000);
      const drawn = await page.evaluate(() => performance.getEntriesByName('hl:activity-drawn')[0]?.startTime ?? NaN);
      // The same two queries, sent the same way, from the same page, with nothing to draw.
      const alone = await page.evaluate(async () => {
        const q = window.__hlActivity;
        const send = (name, body) =>
          fetch(`/api/0/query/?name=${name}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.json());
        const t = performance.now();
        await Promise.all([send('activity-summary', q.summary), send('activity-breakdown', q.breakdown)]);
        return performance.now() - t;
      });
      await page.close();
      if (i === 0) continue; // the first run warms the server's caches and the browser's
      view.push(drawn);
      queries.push(alone);
    }
    results.push({ kind, view: median(view), queries: median(queries) });
  }
} finally {
  await browser.close();
  await server.stop();
}

const size = bundleSize();
console.log(`Activity view on ${DAYS} days of generated data (${Object.values(counts).reduce((a, b) => a + b, 0)} events, storage ${STORAGE ?? 'default'}), median of ${RUNS} runs:`);
console.log('');
console.log('| period | navigation to charts drawn (ms) | its queries alone (ms) | ratio |');
console.log('|---|---:|---:|---:|');
for (const r of results) console.log(`| ${r.kind} | ${r.view.toFixed(0)} | ${r.queries.toFixed(0)} | ${(r.view / r.queries).toFixed(2)} |`);
console.log('');
console.log(`Bundle (index.html, js/, css/): ${(size.raw / 1024).toFixed(0)} KiB, ${(size.gz / 1024).toFixed(0)} KiB gzipped.`);

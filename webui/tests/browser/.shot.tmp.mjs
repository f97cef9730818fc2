import { generateData, localDateKey, startBrowser, startServer, waitForView } from './harness.mjs';
const y = new Date();
y.setDate(y.getDate() - 1);
const DAY = localDateKey(y);
const server = await startServer();
const empty = await startServer();
await server.request(
  'POST',
  '/api/0/import',
  generateData({ days: 7, end: DAY, host: 'testhost' }),
);
const browser = await startBrowser();
try {
  const page = await browser.context.newPage();
  const shots = process.argv.slice(2);
  for (const s of shots) {
    const [name, width, hash, sel, srv] = s.split('|');
    await page.setViewportSize({ width: Number(width), height: 900 });
    await page.goto(`${(srv === 'empty' ? empty : server).url}/${hash.replace('DAY', DAY)}`);
    await waitForView(page, sel);
    await page.waitForTimeout(300);
    await page.screenshot({ path: `/tmp/webui2/${name}.png`, fullPage: true });
    console.log('shot', name);
  }
} finally {
  await browser.close();
  await server.stop();
  await empty.stop();
}

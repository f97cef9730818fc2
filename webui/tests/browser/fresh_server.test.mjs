// A new user's first minutes: an empty server says how to get data in, and after running the
// commands it shows, the dashboard shows the time.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { screenshotPath, startBrowser, startServer, waitForView, watchedPage } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('an empty server shows how to send data, and the data sent that way appear', async () => {
  const { page, problems } = await watchedPage(browser.context);
  for (const theme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: theme });
    await page.goto(`${server.url}/#/activity`);
    await waitForView(page, '[data-testid=welcome]');
    await page.screenshot({ path: screenshotPath(`welcome-${theme}`), fullPage: true });
  }
  const example = await page.textContent('[data-testid=curl-example]');
  assert.ok(example.includes(`${server.url}/api/0/buckets/`), example);

  // Run the commands as a person would paste them: twice, a little apart, so that the two
  // heartbeats merge into one event with a duration.
  execFileSync('bash', ['-e', '-c', example], { stdio: 'ignore' });
  await new Promise((r) => setTimeout(r, 2100));
  execFileSync('bash', ['-e', '-c', example], { stdio: 'ignore' });

  await page.reload();
  await waitForView(page, '[data-testid=activity][data-state=drawn]');
  const seconds = Number(await page.getAttribute('[data-testid=active-time]', 'data-seconds'));
  assert.ok(seconds >= 1, `active time ${seconds}`);
  const apps = await page.$$eval('[data-testid=top-apps] [data-name]', (els) =>
    els.map((e) => e.dataset.name),
  );
  assert.deepEqual(apps, ['Terminal']);

  await page.goto(`${server.url}/#/timeline`);
  await waitForView(page, '[data-testid=timeline-chart][data-drawn=true]');
  assert.equal(await page.getAttribute('[data-testid=timeline]', 'data-events'), '1');
  assert.deepEqual(problems, []);
  await page.close();
});

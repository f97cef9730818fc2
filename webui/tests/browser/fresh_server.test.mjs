// A new user's first minutes: an empty server says how to start recording (the desktop watcher,
// how to check it, the browser extension) and, for developers, how to send data by hand; after
// running those commands the dashboard shows the time, and offers the extension in one line until
// a browser bucket exists.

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
  // What a person needs, step by step; the commands by hand come under their own heading.
  const STEPS = {
    'step-desktop': [
      'hl-watch-desktop',
      'hourlight-watch-desktop',
      'log out and in once',
      'GNOME',
      'exec hl-watch-desktop',
    ],
    'step-check': ['hl-watch-desktop --check'],
    'step-browser': [
      '/usr/share/hourlight/browser/',
      '/usr/share/hourlight/browser/chromium',
      '/usr/share/hourlight/browser/hourlight-firefox.zip',
    ],
  };
  for (const [step, words] of Object.entries(STEPS)) {
    const text = (await page.textContent(`[data-testid=${step}]`)).replace(/\s+/g, ' ');
    for (const w of words) assert.ok(text.includes(w), `${step} says "${w}": ${text}`);
  }
  const headings = await page.$$eval('[data-testid=welcome] h2', (els) =>
    els.map((e) => e.textContent),
  );
  assert.deepEqual(headings, ['Start recording on this computer', 'For developers']);
  const underDevelopers = await page.evaluate(() => {
    const last = [...document.querySelectorAll('[data-testid=welcome] h2')].at(-1);
    const pre = document.querySelector('[data-testid=curl-example]');
    return Boolean(last.compareDocumentPosition(pre) & Node.DOCUMENT_POSITION_FOLLOWING);
  });
  assert.ok(underDevelopers, 'the commands come under "For developers"');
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
  // Windows, but no browser tabs yet: one line offers the extension.
  const hint = await page.waitForSelector('[data-testid=extension-hint]');
  assert.match(
    await hint.innerText(),
    /^Record browser tabs too: .*\/usr\/share\/hourlight\/browser\//,
  );
  const box = await hint.boundingBox();
  assert.ok(box.height < 60, `the hint is ${box.height} px high`);
  await page.screenshot({ path: screenshotPath('extension-hint') });
  await server.request('POST', '/api/0/buckets/hl-watcher-web-firefox_here', {
    client: 'hl-watcher-web',
    type: 'web.tab.current',
    hostname: 'here',
  });
  await page.reload();
  await waitForView(page, '[data-testid=activity][data-state=drawn]');
  assert.equal(await page.$('[data-testid=extension-hint]'), null);

  await page.goto(`${server.url}/#/timeline`);
  await waitForView(page, '[data-testid=timeline-chart][data-drawn=true]');
  assert.equal(await page.getAttribute('[data-testid=timeline]', 'data-events'), '1');
  assert.deepEqual(problems, []);
  await page.close();
});

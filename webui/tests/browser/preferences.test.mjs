// Preferences kept on the server: rules and preferences saved in one browser's storage by an
// older dashboard move to the server once (and the page says so), and a fresh browser profile
// then sees them; rules saved from one profile are seen by another.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startBrowser, startServer, waitForView, watchedPage } from './harness.mjs';

let server;
let first;
let second;

before(async () => {
  server = await startServer(['--storage', 'sqlite']);
  first = await startBrowser();
  second = await startBrowser();
});

after(async () => {
  await first?.close();
  await second?.close();
  await server?.stop();
});

const OLD_RULES = {
  rules: [{ category: ['Work', 'Writing'], regex: 'ghostwriter', ignore_case: true }],
};

async function regexes(page) {
  await waitForView(page, '[data-testid=rules]');
  return page.$$eval('[data-testid=rule-regex]', (els) => els.map((e) => e.value));
}

test('rules in local storage move to the server once, and a fresh profile sees them', async () => {
  const { page, problems } = await watchedPage(first.context);
  // What an older dashboard left in this browser's storage.
  await page.goto(`${server.url}/#/categories`);
  await waitForView(page, '[data-testid=rules]');
  await page.evaluate((rules) => {
    localStorage.setItem('hl.categories', JSON.stringify(rules));
    localStorage.setItem('hl.settings', JSON.stringify({ theme: 'dark', dayStartHour: 4 }));
  }, OLD_RULES);

  await page.reload();
  const notice = await page.waitForSelector('[data-testid=notice]');
  assert.match(await notice.innerText(), /Moved your category rules and preferences/);
  assert.deepEqual(await regexes(page), ['ghostwriter']);
  const stored = await server.request('GET', '/api/0/settings');
  assert.deepEqual(stored['dashboard.categories'], OLD_RULES);
  assert.equal(stored['dashboard.preferences'].dayStartHour, 4);
  assert.equal(stored['dashboard.preferences'].theme, 'dark');

  await page.reload();
  assert.deepEqual(await regexes(page), ['ghostwriter']);
  assert.equal(await page.$('[data-testid=notice]'), null, 'moved once: no notice the second time');

  const fresh = await watchedPage(second.context);
  await fresh.page.goto(`${server.url}/#/categories`);
  assert.deepEqual(await regexes(fresh.page), ['ghostwriter']);
  assert.equal(await fresh.page.getAttribute('html', 'data-theme'), 'dark');
  assert.equal(await fresh.page.$('[data-testid=notice]'), null);
  assert.deepEqual(problems, []);
  assert.deepEqual(fresh.problems, []);
  await page.close();
  await fresh.page.close();
});

test('rules saved in one profile are seen by another', async () => {
  const { page, problems } = await watchedPage(second.context);
  await page.goto(`${server.url}/#/categories`);
  await waitForView(page, '[data-testid=rules]');
  await page.fill('[data-testid=rule-regex] >> nth=0', 'ghostwriter|typora');
  await page.click('[data-testid=save-rules]');
  await page.waitForFunction(async () => {
    const answer = await fetch('/api/0/settings/dashboard.categories');
    return (await answer.json()).rules[0].regex === 'ghostwriter|typora';
  });

  const other = await watchedPage(first.context);
  await other.page.goto(`${server.url}/#/categories`);
  assert.deepEqual(await regexes(other.page), ['ghostwriter|typora']);
  assert.deepEqual(problems, []);
  assert.deepEqual(other.problems, []);
  await page.close();
  await other.page.close();
});

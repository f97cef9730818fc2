// The extension's browser test in Debian's Firefox ESR (see scenario.mjs), and the packaged zip
// installed for good, as a person installs it in Firefox ESR (a WebDriver BiDi install marked
// permanent stands for about:addons' "Install Add-on From File…").

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { BROWSERS, locationOf, profileDir } from './browsers.mjs';
import { EXTENSIONS_DIR, sleep } from './harness.mjs';
import { scenario } from './scenario.mjs';

test('the browser extension in Firefox records the active tab in hl-server', (t) =>
  scenario(t, 'firefox'));

/** The addresses of the open pages. */
async function openPages(browser) {
  return Promise.all((await browser.pages()).map(locationOf));
}

test('the packaged zip installs for good in Firefox ESR only with signatures not required', async (t) => {
  const zip = path.join(EXTENSIONS_DIR, 'hourlight-firefox.zip');
  for (const [name, required, refusal] of [
    ['signatures required (the default)', true, /ERROR_SIGNEDSTATE_REQUIRED/],
    ['xpinstall.signatures.required off', false, null],
  ]) {
    await t.test(name, async (st) => {
      const profile = profileDir();
      st.after(() => fs.rmSync(profile, { recursive: true, force: true }));
      const prefs = { 'xpinstall.signatures.required': required };
      let browser = await BROWSERS.firefox.start(profile, prefs);
      try {
        const install = browser.connection.send('webExtension.install', {
          extensionData: { type: 'archivePath', path: zip },
          'moz:permanent': true,
        });
        if (refusal) return await assert.rejects(install, refusal);
        assert.equal((await install).result.extension, 'hl-watch-web@hourlight');
        for (
          let i = 0;
          i < 50 && !(await openPages(browser)).some((u) => u?.endsWith('/welcome.html'));
          i++
        )
          await sleep(200);
        assert.ok((await openPages(browser)).some((u) => u?.endsWith('/welcome.html')));
        await browser.close();
        // After a restart the add-on is still there, and its first-run page stays closed.
        browser = await BROWSERS.firefox.start(profile, prefs);
        await sleep(2000);
        assert.ok(fs.existsSync(path.join(profile, 'extensions', 'hl-watch-web@hourlight.xpi')));
        const addons = JSON.parse(fs.readFileSync(path.join(profile, 'extensions.json'), 'utf8'));
        const ours = addons.addons.find((a) => a.id === 'hl-watch-web@hourlight');
        assert.equal(ours?.active, true);
        assert.ok(!(await openPages(browser)).some((u) => u?.endsWith('/welcome.html')));
      } finally {
        await browser.close();
      }
    });
  }
});

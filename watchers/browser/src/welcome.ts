// The page the watcher opens once, when it is installed: what it records and where that goes,
// whether the server answers (and what to do when it does not), how to pin the toolbar button,
// and the way to the options that matter most.

import { currentBrowserName, currentWording, ext } from './ext';
import { bucketId } from './model';
import { byId, fillWords, loadSettings } from './pages';
import { getInfo } from './server';
import { SETTINGS_KEY } from './settings';

async function showServer(): Promise<void> {
  const s = await loadSettings();
  const state = byId('server-state');
  const help = byId('server-help');
  byId('server-url').textContent = s.serverUrl;
  try {
    const info = await getInfo(s.serverUrl);
    const dashboard = document.createElement('a');
    dashboard.href = `${s.serverUrl}/`;
    dashboard.target = '_blank';
    dashboard.textContent = `${s.serverUrl}/`;
    state.replaceChildren(
      `The server answers: hl-server ${info.version} on ${info.hostname}. Its dashboard is at `,
      dashboard,
      '.',
    );
    state.className = 'result ok';
    help.hidden = true;
    byId('bucket').textContent = bucketId(await currentBrowserName(), info.hostname);
  } catch {
    state.textContent = `No Hourlight server answers at ${s.serverUrl}.`;
    state.className = 'result bad';
    help.hidden = false;
    byId('bucket').textContent = bucketId(await currentBrowserName(), '…');
  }
}

async function showPinned(): Promise<void> {
  const action = ext.action as typeof chrome.action & {
    getUserSettings?: () => Promise<{ isOnToolbar?: boolean }>;
  };
  const on = action.getUserSettings ? (await action.getUserSettings()).isOnToolbar : undefined;
  if (on !== undefined)
    byId('pinned').textContent = on ? 'It is on the toolbar now.' : 'It is not on the toolbar yet.';
}

// The links to the options open them in a tab of their own, at the section they name.
for (const a of document.querySelectorAll<HTMLAnchorElement>('a[href^="options.html"]'))
  a.addEventListener('click', (ev) => {
    ev.preventDefault();
    void ext.tabs.create({ url: ext.runtime.getURL(a.getAttribute('href') ?? 'options.html') });
  });
byId('check').addEventListener('click', () => void showServer());
ext.storage.onChanged.addListener((changes, area) => {
  if (area === 'local' && SETTINGS_KEY in changes) void showServer();
});
void currentWording().then((w) => fillWords(document, w));
void showServer();
void showPinned();

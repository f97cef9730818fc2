// The options page: server address (with a connection test), incognito handling, excluded
// domains and the pause.

import { ext } from './ext';
import { byId, loadSettings, pauseButtons, recordingText, saveSettings } from './pages';
import { normaliseDomain } from './privacy';
import { getInfo } from './server';
import { normaliseServerUrl, type IncognitoMode, type Settings } from './settings';

const urlInput = byId<HTMLInputElement>('server-url');
const testResult = byId('test-result');
const saveResult = byId('save-result');
const excludedInput = byId<HTMLTextAreaElement>('excluded');

function show(el: HTMLElement, text: string, ok: boolean): void {
  el.textContent = text;
  el.classList.toggle('ok', ok);
  el.classList.toggle('bad', !ok);
}

function fill(s: Settings): void {
  urlInput.value = s.serverUrl;
  for (const r of document.querySelectorAll<HTMLInputElement>('input[name=incognito]'))
    r.checked = r.value === s.incognito;
  excludedInput.value = s.excluded.join('\n');
  showPause(s);
}

function showPause(s: Settings): void {
  byId('pause-state').textContent = recordingText(s, Date.now());
}

function isLocal(url: string): boolean {
  const host = new URL(url).hostname;
  return host === '127.0.0.1' || host === 'localhost' || host === '[::1]';
}

/** Asks for permission to reach a server on another machine; true when the watcher may. */
async function mayReach(url: string): Promise<boolean> {
  if (isLocal(url) || !ext.permissions) return true;
  const origins = [`${new URL(url).origin}/*`];
  if (await ext.permissions.contains({ origins })) return true;
  return ext.permissions.request({ origins });
}

byId('test').addEventListener('click', async () => {
  const url = normaliseServerUrl(urlInput.value);
  if (!url)
    return show(
      testResult,
      'That is not a server address (for example http://127.0.0.1:5600).',
      false,
    );
  show(testResult, 'Connecting…', true);
  try {
    if (!(await mayReach(url)))
      return show(
        testResult,
        'The browser did not allow the extension to reach that address.',
        false,
      );
    const info = await getInfo(url);
    show(
      testResult,
      `Connected: hl-server ${info.version} on ${info.hostname}${info.testing ? ' (testing)' : ''}`,
      true,
    );
  } catch (e) {
    show(testResult, `Could not connect: ${e instanceof Error ? e.message : String(e)}`, false);
  }
});

byId('form').addEventListener('submit', async (ev) => {
  ev.preventDefault();
  const url = normaliseServerUrl(urlInput.value);
  if (!url)
    return show(
      saveResult,
      'Not saved: the server address is not valid (for example http://127.0.0.1:5600).',
      false,
    );
  const lines = excludedInput.value
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '');
  const bad = lines.filter((l) => normaliseDomain(l) === null);
  if (bad.length > 0) return show(saveResult, `Not saved: not a domain: ${bad.join(', ')}`, false);
  if (!(await mayReach(url)))
    return show(
      saveResult,
      'Not saved: the browser did not allow the extension to reach that address.',
      false,
    );
  const incognito = (document.querySelector<HTMLInputElement>('input[name=incognito]:checked')
    ?.value ?? 'skip') as IncognitoMode;
  const saved = await saveSettings({ serverUrl: url, incognito, excluded: lines });
  fill(saved);
  show(saveResult, 'Saved.', true);
});

void loadSettings().then((s) => {
  fill(s);
  pauseButtons(byId('pause-buttons'), s, showPause);
});

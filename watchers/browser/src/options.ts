// The options page: server address (with a connection test), private windows, excluded domains
// and the pause. Both buttons that may need a new host permission ask for it first thing in
// their handler: Firefox grants a request only while the person's click is being handled.

import { allowedInPrivate, askToReach, currentWording } from './ext';
import { byId, fillWords, loadSettings, pauseButtons, recordingText, saveSettings } from './pages';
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

const NOT_ALLOWED = 'the browser did not allow the extension to reach that address.';

byId('test').addEventListener('click', async () => {
  const url = normaliseServerUrl(urlInput.value);
  if (!url)
    return show(
      testResult,
      'That is not a server address (for example http://127.0.0.1:5600).',
      false,
    );
  const allowed = askToReach(url);
  show(testResult, 'Connecting…', true);
  try {
    if (!(await allowed)) return show(testResult, `Not connected: ${NOT_ALLOWED}`, false);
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
  const allowed = askToReach(url);
  try {
    if (!(await allowed)) return show(saveResult, `Not saved: ${NOT_ALLOWED}`, false);
  } catch (e) {
    return show(saveResult, `Not saved: ${e instanceof Error ? e.message : String(e)}`, false);
  }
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
void currentWording().then((w) => fillWords(document, w));
void allowedInPrivate().then((yes) => {
  byId('private-allowed').textContent = yes
    ? 'The browser allows it now.'
    : 'The browser does not allow it now.';
});

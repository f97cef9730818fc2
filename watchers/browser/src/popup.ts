// The toolbar popup: whether the watcher records, how the server is doing, what becomes of
// private (incognito) tabs and which bucket receives the heartbeats. It asks the server itself,
// so it is current when it opens.

import { allowedInPrivate, currentBrowserName, currentWording, ext, localStore } from './ext';
import { bucketId } from './model';
import { byId, fillWords, loadSettings, pauseButtons, recordingText } from './pages';
import { BeatQueue } from './queue';
import { getInfo } from './server';
import { readStatus, STATUS_KEY } from './status';
import type { Settings } from './settings';

function showRecording(s: Settings): void {
  byId('recording').textContent = recordingText(s, Date.now());
}

async function showPrivate(s: Settings): Promise<void> {
  const el = byId('private');
  if (s.incognito === 'skip') el.textContent = 'Skipped';
  else if (await allowedInPrivate()) el.textContent = 'Only their domain is recorded';
  else el.textContent = 'Only their domain, once the browser lets the extension in';
}

async function showServer(s: Settings): Promise<void> {
  const server = byId('server');
  const bucket = byId('bucket');
  byId('server-url').textContent = s.serverUrl;
  try {
    const info = await getInfo(s.serverUrl);
    server.textContent = `Connected: hl-server ${info.version}`;
    server.className = 'ok';
    bucket.textContent = bucketId(await currentBrowserName(), info.hostname);
  } catch {
    // While it answers, what waits is on its way; while it does not, say how much waits.
    const waiting = await new BeatQueue(localStore).size();
    const queued = waiting > 0 ? `; ${waiting} heartbeat${waiting === 1 ? '' : 's'} waiting` : '';
    server.textContent = `Not reachable${queued}`;
    server.className = 'bad';
    const status = readStatus((await localStore.get([STATUS_KEY]))[STATUS_KEY], s.serverUrl);
    bucket.textContent = status.bucket ?? 'not known until the server answers';
  }
}

byId('options').addEventListener('click', (ev) => {
  ev.preventDefault();
  void ext.runtime.openOptionsPage();
  window.close();
});
void currentWording().then((w) => fillWords(document, w));
void loadSettings().then((s) => {
  showRecording(s);
  pauseButtons(byId('pause-buttons'), s, showRecording);
  void showPrivate(s);
  return showServer(s);
});

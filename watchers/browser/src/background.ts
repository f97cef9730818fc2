// The background worker (a service worker in Chromium, a background script in Firefox). Every
// browser event that can change what is active, and an alarm every RESEND_SECONDS, lead to one
// look at the browser: the active tab of the focused window, unless the person is away, the
// watcher is paused or no browser window has focus. The heartbeats that follow are queued in
// storage and sent in order. The worker may be stopped between events at any time, so
// everything it must remember lives in storage.

import { ext, localStore, currentBrowserName } from './ext';
import { plan, RESEND_SECONDS, type Last } from './plan';
import { tabData } from './privacy';
import { BeatQueue } from './queue';
import { flush } from './sender';
import { isPaused, readSettings, SETTINGS_KEY, type Settings } from './settings';
import type { ServerStatus } from './status';
import type { TabData } from './model';

const ALARM = 'resend';
// In session storage: it outlives a stopped worker, not a closed browser, whose last
// heartbeat ended what was active then.
const LAST_KEY = 'last';
/** Set once the first-run page has been opened. */
const WELCOMED_KEY = 'welcomed';
/** Seconds without input after which the person counts as away. */
const IDLE_SECONDS = 60;

const queue = new BeatQueue(localStore);

async function observe(settings: Settings, now: number): Promise<TabData | null> {
  if (isPaused(settings, now)) return null;
  if ((await ext.idle.queryState(IDLE_SECONDS)) !== 'active') return null;
  let win: chrome.windows.Window;
  try {
    win = await ext.windows.getLastFocused();
  } catch {
    return null; // no browser window at all
  }
  if (!win.focused || win.id === undefined) return null;
  const [tab] = await ext.tabs.query({ active: true, windowId: win.id });
  if (!tab) return null;
  const tabCount = (await ext.tabs.query({})).length;
  return tabData(tab, settings, tabCount);
}

async function showState(
  settings: Settings,
  status: ServerStatus,
  queued: number,
  now: number,
): Promise<void> {
  const paused = isPaused(settings, now);
  const trouble = status.state === 'unreachable' || status.state === 'refused';
  await ext.action.setBadgeText({ text: paused ? 'off' : trouble && queued > 0 ? '!' : '' });
  await ext.action.setBadgeBackgroundColor({ color: paused ? '#6b7280' : '#b91c1c' });
  await ext.action.setTitle({
    title: paused
      ? 'Hourlight: paused'
      : trouble
        ? `Hourlight: server ${status.state}, ${queued} waiting`
        : 'Hourlight: recording',
  });
}

async function look(): Promise<void> {
  const now = Date.now();
  const settings = readSettings((await localStore.get([SETTINGS_KEY]))[SETTINGS_KEY]);
  const current = await observe(settings, now);
  const last = ((await ext.storage.session.get(LAST_KEY)) as Record<string, Last | undefined>)[
    LAST_KEY
  ];
  const next = plan(last ?? null, current, now);
  for (const beat of next.beats) await queue.push(beat);
  if (next.last) await ext.storage.session.set({ [LAST_KEY]: next.last });
  else await ext.storage.session.remove(LAST_KEY);
  const status = await flush(
    localStore,
    queue,
    settings.serverUrl,
    await currentBrowserName(),
    now,
  );
  await showState(settings, status, await queue.size(), now);
}

/** Opens the first-run page, unless this profile has seen it already. */
async function welcome(): Promise<void> {
  if ((await localStore.get([WELCOMED_KEY]))[WELCOMED_KEY]) return;
  await localStore.set({ [WELCOMED_KEY]: true });
  await ext.tabs.create({ url: ext.runtime.getURL('welcome.html') });
}

// One look at a time, in order; events that arrive while a look waits to start share it.
let chain: Promise<void> = Promise.resolve();
let waiting = false;
function kick(): void {
  if (waiting) return;
  waiting = true;
  chain = chain
    .then(() => {
      waiting = false;
      return look();
    })
    .catch((e: unknown) => console.error('hourlight: look failed', e));
}

ext.tabs.onActivated.addListener(kick);
ext.tabs.onUpdated.addListener((_id, change, tab) => {
  if (!tab.active) return;
  if (
    change.url !== undefined ||
    change.title !== undefined ||
    change.audible !== undefined ||
    change.status === 'complete'
  )
    kick();
});
ext.tabs.onCreated.addListener(kick);
ext.tabs.onRemoved.addListener(kick);
ext.windows.onFocusChanged.addListener(kick);
ext.idle.onStateChanged.addListener(kick);
ext.alarms.onAlarm.addListener((alarm) => {
  if (alarm.name === ALARM) kick();
});
ext.storage.onChanged.addListener((changes, area) => {
  if (area === 'local' && SETTINGS_KEY in changes) kick();
});
ext.runtime.onMessage.addListener((message: unknown) => {
  if (message === 'look') kick();
});
ext.runtime.onStartup.addListener(kick);
ext.runtime.onInstalled.addListener((details) => {
  if (details.reason === 'install') void welcome();
});

ext.idle.setDetectionInterval(IDLE_SECONDS);
void ext.alarms.get(ALARM).then((alarm) => {
  if (!alarm) void ext.alarms.create(ALARM, { periodInMinutes: RESEND_SECONDS / 60 });
});
kick();

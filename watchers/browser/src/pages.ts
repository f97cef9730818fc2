// What the extension's pages share: reading and changing the settings, pausing, describing the
// watcher's state in words, and the browser's own words for its private windows.

import { ext } from './ext';
import { isPaused, PAUSED_FOREVER, readSettings, SETTINGS_KEY, type Settings } from './settings';
import { wordsOf, type Wording } from './wording';

export async function loadSettings(): Promise<Settings> {
  return readSettings((await ext.storage.local.get(SETTINGS_KEY))[SETTINGS_KEY]);
}

/** Stores `change` over the current settings; the background worker follows at once. */
export async function saveSettings(change: Partial<Settings>): Promise<Settings> {
  const next = { ...(await loadSettings()), ...change };
  await ext.storage.local.set({ [SETTINGS_KEY]: next });
  return next;
}

export const PAUSES: { label: string; minutes: number | null }[] = [
  { label: 'Pause for 15 minutes', minutes: 15 },
  { label: 'Pause for 1 hour', minutes: 60 },
  { label: 'Pause until resumed', minutes: null },
];

/** The time to pause until for `minutes` (null: until resumed) from `now`. */
export function pauseUntil(minutes: number | null, now: number): number {
  return minutes === null ? PAUSED_FOREVER : now + minutes * 60_000;
}

/** "Recording", "Paused until resumed" or "Paused until 14:30". */
export function recordingText(settings: Settings, now: number): string {
  if (!isPaused(settings, now)) return 'Recording';
  if (settings.pausedUntil === PAUSED_FOREVER) return 'Paused until resumed';
  const until = new Date(settings.pausedUntil).toLocaleTimeString([], {
    hour: '2-digit',
    minute: '2-digit',
  });
  return `Paused until ${until}`;
}

/** Fills `box` with the buttons that fit `settings`: the pauses while recording, "Resume" while
 * paused. `changed` runs after each change, with the new settings. */
export function pauseButtons(
  box: HTMLElement,
  settings: Settings,
  changed: (s: Settings) => void,
): void {
  const add = (label: string, id: string, until: () => number) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.id = id;
    b.addEventListener('click', async () => {
      const next = await saveSettings({ pausedUntil: until() });
      pauseButtons(box, next, changed);
      changed(next);
    });
    box.append(b);
  };
  box.replaceChildren();
  if (isPaused(settings, Date.now())) add('Resume', 'resume', () => 0);
  else
    for (const p of PAUSES)
      add(p.label, `pause-${p.minutes ?? 'forever'}`, () => pauseUntil(p.minutes, Date.now()));
}

export function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const el = document.getElementById(id);
  if (!el) throw new Error(`the page has no element #${id}`);
  return el as T;
}

/** Writes the browser's words into every element with a `data-word` attribute under `root`
 * (the attribute names the word: see `wordsOf`). */
export function fillWords(root: ParentNode, w: Wording): void {
  const words = wordsOf(w);
  for (const el of root.querySelectorAll<HTMLElement>('[data-word]')) {
    const word = words[el.dataset.word ?? ''];
    if (word !== undefined) el.textContent = word;
  }
}

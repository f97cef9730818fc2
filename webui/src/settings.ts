// The user's preferences: theme, the hour at which a day starts, the first day of the week and
// how many entries the top lists show. Kept on the server with a copy in the browser's storage
// (server_preferences.ts).

import type { DayOptions } from './dates';
import { persistentStore } from './store';

export type ThemeChoice = 'system' | 'light' | 'dark';

export interface Settings extends DayOptions {
  theme: ThemeChoice;
  topCount: number;
}

export const DEFAULT_SETTINGS: Settings = {
  theme: 'system',
  dayStartHour: 0,
  weekStart: 1,
  topCount: 10,
};

function intIn(v: unknown, lo: number, hi: number, fallback: number): number {
  return typeof v === 'number' && Number.isInteger(v) && v >= lo && v <= hi ? v : fallback;
}

/** Turns whatever was stored into valid settings, keeping each valid field. */
export function readSettings(raw: unknown): Settings {
  const o = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const theme = o.theme === 'light' || o.theme === 'dark' ? o.theme : 'system';
  return {
    theme,
    dayStartHour: intIn(o.dayStartHour, 0, 23, DEFAULT_SETTINGS.dayStartHour),
    weekStart: intIn(o.weekStart, 0, 1, DEFAULT_SETTINGS.weekStart),
    topCount: intIn(o.topCount, 3, 50, DEFAULT_SETTINGS.topCount),
  };
}

export const settingsStore = persistentStore('hl.settings', readSettings);

export function updateSettings(patch: Partial<Settings>): void {
  settingsStore.set(readSettings({ ...settingsStore.get(), ...patch }));
}

/** The theme in force: the user's choice, or the system's when the choice is "system". */
export function effectiveTheme(choice: ThemeChoice): 'light' | 'dark' {
  if (choice !== 'system') return choice;
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches
    ? 'dark'
    : 'light';
}

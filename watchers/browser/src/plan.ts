// What to send when the watcher looks at the browser: the heartbeats that take the record from
// what was last reported to what is active now. A change first closes the previous state at
// the present moment (its event then ends exactly when the change happened), then opens the new
// one; an unchanged state is re-sent with a pulse time that covers the time since the last
// report. Pure: the caller keeps `Last` in storage between runs of the background worker.

import { sameData, type Beat, type TabData } from './model';

/** What was last reported, and when (ms since the epoch). */
export interface Last {
  data: TabData;
  at: number;
}

/** How often the watcher looks again while nothing changes (the alarm's period). */
export const RESEND_SECONDS = 15;
/** A report older than this is not continued: the browser or the computer slept since. */
export const MAX_GAP_MS = 120_000;
/** Extra pulse time for the delay between a report and the server's clock. */
export const PULSE_SLACK_SECONDS = 5;
/** Unchanged states are not re-sent more often than this (tabs report many small updates). */
export const MIN_RESEND_MS = 2_000;

export interface Plan {
  beats: Beat[];
  last: Last | null;
}

/** The heartbeats that move the record from `last` to `current` (null: nothing is active) at
 * time `now`. */
export function plan(last: Last | null, current: TabData | null, now: number): Plan {
  const gap = last ? now - last.at : Infinity;
  const live = last !== null && gap >= 0 && gap <= MAX_GAP_MS;
  const pulse = live ? Math.ceil(gap / 1000) + PULSE_SLACK_SECONDS : 0;
  const beat = (data: TabData, pulsetime: number): Beat => ({
    start: now,
    duration: 0,
    data,
    pulsetime,
  });

  if (live && current && sameData(last.data, current)) {
    if (gap < MIN_RESEND_MS) return { beats: [], last };
    return { beats: [beat(current, pulse)], last: { data: current, at: now } };
  }
  const beats: Beat[] = [];
  if (live) beats.push(beat(last.data, pulse));
  if (current) beats.push(beat(current, 0));
  return { beats, last: current ? { data: current, at: now } : null };
}

// The Timeline's lanes: their order and names, the label and colour of an event in its lane,
// and the legend of those colours.

import type { BucketInfo } from './api';
import { browserOfBucket, browserTitle } from './browsers';
import { colorFor } from './colors';
import { AFK_TYPE, isWebType, WINDOW_TYPE } from './hosts';

function typeRank(type: string): number {
  if (type === WINDOW_TYPE) return 0;
  if (type === AFK_TYPE) return 1;
  if (isWebType(type)) return 2;
  return 3;
}

/** Lanes in a stable order: by host, then window, away status, browser, the rest. */
export function laneOrder(buckets: BucketInfo[]): BucketInfo[] {
  return [...buckets].sort(
    (a, b) =>
      (a.hostname || '').localeCompare(b.hostname || '') ||
      typeRank(a.type) - typeRank(b.type) ||
      a.id.localeCompare(b.id),
  );
}

/** The value that names an event in the timeline (and picks its colour). */
export function eventLabel(type: string, data: Record<string, unknown>): string {
  if (type === AFK_TYPE) return String(data.status ?? '');
  if (typeof data.app === 'string') return data.app;
  if (typeof data.url === 'string') {
    try {
      return new URL(data.url).hostname || data.url;
    } catch {
      return data.url;
    }
  }
  if (typeof data.title === 'string') return data.title;
  const first = Object.values(data).find((v) => typeof v === 'string');
  return first === undefined ? '' : String(first);
}

export function eventColor(type: string, label: string): string {
  if (type === AFK_TYPE)
    return label === 'afk' ? '#9aa3b2' : label === 'not-afk' ? '#59a14f' : colorFor(label);
  return colorFor(label);
}

/** What a lane is called on screen ("laptop · windows", "laptop · away", "Firefox on
 * laptop") and, for a narrow screen, shorter: "windows" when every lane is of one host, else
 * what the lane holds first ("windows · lapt…"), so that a cut at the end takes the host. */
export interface LaneName {
  name: string;
  short: string;
}

function laneKind(b: BucketInfo): { kind: string; browser: string | null } {
  if (b.type === WINDOW_TYPE) return { kind: 'windows', browser: null };
  if (b.type === AFK_TYPE) return { kind: 'away', browser: null };
  if (isWebType(b.type)) return { kind: '', browser: browserTitle(browserOfBucket(b.id)) };
  return { kind: b.id, browser: null };
}

function cut(text: string, max: number): string {
  return text.length <= max ? text : `${text.slice(0, max - 1)}…`;
}

/** The shortest cut of the host names, of at least `min` characters, that keeps them apart. */
function hostCut(hosts: string[], min: number): number {
  const longest = Math.max(0, ...hosts.map((h) => h.length));
  for (let n = min; n < longest; n++) {
    if (new Set(hosts.map((h) => cut(h, n))).size === hosts.length) return n;
  }
  return longest;
}

/** The names of `buckets`' lanes, in their order. Short names leave out the host when all lanes
 * are of one host, and otherwise cut the host (to the fewest characters, at least `shortHost`,
 * that keep the hosts apart) rather than what the lane holds. Two lanes with the same name are
 * told apart by their bucket ids. */
export function laneNames(buckets: BucketInfo[], shortHost = 6): LaneName[] {
  const hosts = new Set(buckets.map((b) => b.hostname || ''));
  const hostLength = hostCut([...hosts], shortHost);
  const names = buckets.map((b) => {
    const host = b.hostname || '';
    const { kind, browser } = laneKind(b);
    const full = browser
      ? host
        ? `${browser} on ${host}`
        : browser
      : host && kind !== b.id
        ? `${host} · ${kind}`
        : kind;
    const what = browser ?? kind;
    const short =
      hosts.size <= 1 || !host || kind === b.id ? what : `${what} · ${cut(host, hostLength)}`;
    return { name: full, short };
  });
  for (const key of ['name', 'short'] as const) {
    const seen = new Map<string, number>();
    names.forEach((n) => seen.set(n[key], (seen.get(n[key]) ?? 0) + 1));
    names.forEach((n, i) => {
      if ((seen.get(n[key]) ?? 0) > 1) n[key] = `${n[key]} (${buckets[i].id})`;
    });
  }
  return names;
}

export interface LegendEntry {
  label: string;
  color: string;
  seconds: number;
}

/** Colours that stay apart side by side, none of them the away lane's green or grey. */
export const LEGEND_COLORS: readonly string[] = [
  '#4e79a7',
  '#f28e2b',
  '#e15759',
  '#76b7b2',
  '#edc948',
  '#b07aa1',
  '#9c755f',
  '#1f9e89',
  '#ff9da7',
  '#3b3eac',
];

/** The colour of every label outside the legend's own. */
export const OTHER_COLOR = '#c7c2b8';

/** The colours of the Timeline's bars: each of the labels with the most time in the window and
 * browser lanes (as many as there are LEGEND_COLORS), longest first, has a colour of its own; every
 * other label shares OTHER_COLOR, and `more` says how many they are. Away lanes keep their own
 * fixed colours and are not counted here. */
export function legendEntries(
  lanes: { bucket: BucketInfo; events: { duration: number; data: Record<string, unknown> }[] }[],
): { entries: LegendEntry[]; more: number; colorOf: (label: string) => string } {
  const time = new Map<string, number>();
  for (const lane of lanes) {
    if (lane.bucket.type === AFK_TYPE) continue;
    for (const e of lane.events) {
      const label = eventLabel(lane.bucket.type, e.data);
      time.set(label, (time.get(label) ?? 0) + e.duration);
    }
  }
  const all = [...time.entries()].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
  const entries = all
    .slice(0, LEGEND_COLORS.length)
    .map(([label, seconds], i) => ({ label, seconds, color: LEGEND_COLORS[i] }));
  const colors = new Map(entries.map((e) => [e.label, e.color]));
  return {
    entries,
    more: all.length - entries.length,
    colorOf: (label) => colors.get(label) ?? OTHER_COLOR,
  };
}

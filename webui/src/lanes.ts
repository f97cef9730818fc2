// The Timeline's lanes: their order, and the label and colour of an event in its lane.

import { colorFor } from './colors';
import type { BucketInfo } from './api';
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

// Active time per part of a period (an hour, a day, a week) stacked by top-level category, as
// the breakdown and trend charts draw it: "Work > Programming" and "Work > Email" add up to one
// "Work" layer, and events that no rule caught form the "Uncategorized" layer.

import type { ServerEvent } from './api';
import { topCategory, UNCATEGORIZED } from './categories';

export interface Stacks {
  /** The layers, longest in total first; "Uncategorized" always last, on top of the stack. */
  tops: string[];
  /** Seconds per layer and part: `seconds[layer][part]`, 0 where a part has none. */
  seconds: number[][];
  /** The height of each part's stack, in seconds. */
  heights: number[];
}

/** Stacks the parts' time per category (events merged by `$category`, in any order). A part
 * whose answer is missing or holds no events counts as empty. */
export function stackByTop(parts: ({ categories: ServerEvent[] } | undefined)[]): Stacks {
  const perPart = parts.map((p) => {
    const m = new Map<string, number>();
    for (const e of p?.categories ?? []) {
      const top = topCategory(e.data.$category);
      m.set(top, (m.get(top) ?? 0) + e.duration);
    }
    return m;
  });
  const totals = new Map<string, number>();
  for (const m of perPart) for (const [k, v] of m) totals.set(k, (totals.get(k) ?? 0) + v);
  const tops = [...totals.entries()]
    .sort((a, b) => Number(a[0] === UNCATEGORIZED) - Number(b[0] === UNCATEGORIZED) || b[1] - a[1])
    .map(([k]) => k);
  return {
    tops,
    seconds: tops.map((top) => perPart.map((m) => m.get(top) ?? 0)),
    heights: perPart.map((m) => [...m.values()].reduce((a, b) => a + b, 0)),
  };
}

// The Timeline's bars at the width they are drawn: a day of 20,000 events is far more than the
// pixels of a lane, so events shorter than a couple of pixels are gathered per pixel column, each
// column in the colour that had most time in it, and neighbouring columns of one colour are one
// bar. Zooming in draws them again, finer, down to every event.

/** One event of a lane, in milliseconds, with its colour and its place in the lane's list. */
export interface Span {
  start: number;
  end: number;
  color: string;
  index: number;
}

/** A bar to draw: one event (count 1) or several short ones in the same colour; `index` is the
 * event that stands for it (the longest in its colour). */
export interface Bar {
  start: number;
  end: number;
  color: string;
  index: number;
  count: number;
}

/** The bars for a lane's `spans` (sorted by start) in the window [from, to] drawn `columns`
 * pixels wide. A span at least `minColumns` columns long is a bar of its own; shorter ones are
 * gathered per column (by where they start): the column takes the colour with most time in it
 * and spans from its first start to its last end, and a column that meets the previous bar in
 * the same colour lengthens it. Spans outside the window are left out, the rest cut to it. */
export function laneBars(
  spans: readonly Span[],
  from: number,
  to: number,
  columns: number,
  minColumns = 2,
): Bar[] {
  const out: Bar[] = [];
  if (!(to > from) || columns <= 0) return out;
  const col = (to - from) / columns;
  let column = -1;
  let colStart = 0;
  let colEnd = 0;
  let count = 0;
  const time = new Map<string, { ms: number; index: number; longest: number }>();

  const flush = () => {
    if (count === 0) return;
    let best = '';
    let most = -1;
    for (const [color, t] of time)
      if (t.ms > most) {
        most = t.ms;
        best = color;
      }
    const index = time.get(best)!.index;
    const last = out[out.length - 1];
    if (last && last.color === best && colStart - last.end <= col) {
      last.end = Math.max(last.end, colEnd);
      last.count += count;
    } else {
      out.push({ start: colStart, end: colEnd, color: best, index, count });
    }
    time.clear();
    count = 0;
    column = -1;
  };

  for (const s of spans) {
    const start = Math.max(s.start, from);
    const end = Math.min(s.end, to);
    if (end < start || s.end < from || s.start > to) continue;
    if (end - start >= minColumns * col) {
      flush();
      out.push({ start, end, color: s.color, index: s.index, count: 1 });
      continue;
    }
    const c = Math.floor((start - from) / col);
    if (c !== column) {
      flush();
      column = c;
      colStart = start;
      colEnd = end;
    }
    colEnd = Math.max(colEnd, end);
    count++;
    const t = time.get(s.color);
    const ms = end - start;
    if (!t) time.set(s.color, { ms, index: s.index, longest: ms });
    else {
      t.ms += ms;
      if (ms > t.longest) {
        t.longest = ms;
        t.index = s.index;
      }
    }
  }
  flush();
  return out;
}

// Colours for names (categories, applications): each name keeps the same colour in every chart,
// and the names shown side by side get colours that stay apart (distinctColors).

/** Ten hues far enough apart to tell side by side, in light and dark themes. */
export const PALETTE: readonly string[] = [
  '#4e79a7', // blue
  '#f28e2b', // orange
  '#59a14f', // green
  '#e15759', // red
  '#76b7b2', // teal
  '#edc948', // yellow
  '#b07aa1', // purple
  '#9c755f', // brown
  '#ff9da7', // pink
  '#3b3eac', // indigo
];

export const UNCATEGORIZED_COLOR = '#9aa3b2';

/** The default rules' top-level categories, each with a colour of its own. */
const FIXED: Record<string, string> = {
  Uncategorized: UNCATEGORIZED_COLOR,
  Work: PALETTE[0],
  Comms: PALETTE[1],
  Media: PALETTE[6],
};

export function hashText(s: string): number {
  let h = 2166136261;
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

/** The colour a name has when nothing else is shown beside it. */
export function colorFor(name: string): string {
  return FIXED[name] ?? PALETTE[hashText(name) % PALETTE.length];
}

/** Colours for names shown together: the fixed ones keep theirs, and each other name (in the
 * order of their names, so that the same set always gets the same colours) takes its own colour
 * unless an earlier one has it, else the next free colour of the palette. Only when there are
 * more names than colours do two share one. */
export function distinctColors(names: readonly string[]): (name: string) => string {
  const out = new Map<string, string>();
  const taken = new Set<string>();
  const unique = [...new Set(names)];
  for (const n of unique)
    if (FIXED[n]) {
      out.set(n, FIXED[n]);
      taken.add(FIXED[n]);
    }
  for (const n of unique.filter((x) => !FIXED[x]).sort()) {
    const start = hashText(n) % PALETTE.length;
    let color = PALETTE[start];
    for (let i = 0; i < PALETTE.length; i++) {
      const c = PALETTE[(start + i) % PALETTE.length];
      if (!taken.has(c)) {
        color = c;
        break;
      }
    }
    out.set(n, color);
    taken.add(color);
  }
  return (name) => out.get(name) ?? colorFor(name);
}

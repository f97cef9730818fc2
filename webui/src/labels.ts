// Room for the names beside a chart's axis: as wide as the widest name, so that no name is cut,
// unless that takes more than its share of the chart; only then are the longest names cut.

export interface LabelFit {
  /** Pixels for the labels. */
  width: number;
  /** The names that do not fit in that width (the chart ends them with "…"). */
  cut: string[];
}

/** The width for `names` in a chart `chartWidth` pixels wide, of which labels may take `share`
 * (0 to 1); `measure` gives a name's width in pixels. Never less than `min` pixels. */
export function fitLabels(
  names: readonly string[],
  measure: (name: string) => number,
  chartWidth: number,
  share: number,
  min = 40,
): LabelFit {
  const widths = names.map((n) => Math.ceil(measure(n)));
  const room = Math.max(min, Math.floor(chartWidth * share));
  const width = Math.max(min, Math.min(room, Math.max(0, ...widths)));
  return { width, cut: names.filter((_, i) => widths[i] > width) };
}

let canvas: HTMLCanvasElement | null = null;

/** Measures text as the charts draw their axis labels (12 px, the page's font). */
export function measureLabel(text: string, font = '12px system-ui, sans-serif'): number {
  canvas ??= document.createElement('canvas');
  const ctx = canvas.getContext('2d');
  if (!ctx) return text.length * 7;
  ctx.font = font;
  return ctx.measureText(text).width;
}

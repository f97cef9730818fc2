// Rectangles on a chart's canvas, in pixels.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The part of `r` inside `clip`, or undefined when they do not meet. Rectangles that only
 * touch give a rectangle of zero width or height. `r` may have a negative width or height
 * (drawn from its far corner); the result never has. */
export function clipRect(r: Rect, clip: Rect): Rect | undefined {
  const x = Math.max(Math.min(r.x, r.x + r.width), clip.x);
  const x2 = Math.min(Math.max(r.x, r.x + r.width), clip.x + clip.width);
  const y = Math.max(Math.min(r.y, r.y + r.height), clip.y);
  const y2 = Math.min(Math.max(r.y, r.y + r.height), clip.y + clip.height);
  if (x2 < x || y2 < y) return undefined;
  return { x, y, width: x2 - x, height: y2 - y };
}

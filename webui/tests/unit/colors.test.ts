import { describe, expect, it } from 'vitest';
import { colorFor, distinctColors, hashText, PALETTE } from '../../src/colors';

function rgb(hex: string): number[] {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

// A rough perceptual distance (the "redmean" weighting of RGB).
function distance(a: string, b: string): number {
  const [r1, g1, b1] = rgb(a);
  const [r2, g2, b2] = rgb(b);
  const r = (r1 + r2) / 2;
  const [dr, dg, db] = [r1 - r2, g1 - g2, b1 - b2];
  return Math.sqrt((2 + r / 256) * dr * dr + 4 * dg * dg + (2 + (255 - r) / 256) * db * db);
}

describe('category colours', () => {
  it('every two colours of the palette stay apart', () => {
    for (const a of PALETTE)
      for (const b of PALETTE)
        if (a !== b) expect(distance(a, b), `${a} and ${b}`).toBeGreaterThan(90);
  });

  it('the default categories have colours of their own, far apart', () => {
    const tops = ['Work', 'Comms', 'Media', 'Uncategorized'];
    const colors = tops.map(colorFor);
    expect(new Set(colors).size).toBe(tops.length);
    for (const a of colors)
      for (const b of colors) if (a !== b) expect(distance(a, b)).toBeGreaterThan(90);
  });

  // Names whose own colours are the same: shown together they still get colours apart.
  const clash = (() => {
    const byColor = new Map<number, string[]>();
    for (let i = 0; i < 200; i++) {
      const n = `Project ${i}`;
      const k = hashText(n) % PALETTE.length;
      byColor.set(k, [...(byColor.get(k) ?? []), n]);
    }
    return [...byColor.values()].find((l) => l.length >= 3)!.slice(0, 3);
  })();

  it.each([
    ['names whose own colours clash', [...clash]],
    ['with the fixed ones', ['Work', 'Comms', 'Media', ...clash]],
    ['ten names', ['Work', 'Comms', 'Media', 'A', 'B', 'C', 'D', 'E', 'F', 'G']],
  ])('%s get distinct colours', (_name, names) => {
    expect(new Set(clash.map(colorFor)).size).toBe(1);
    const of = distinctColors(names);
    expect(new Set(names.map(of)).size).toBe(names.length);
    // The same set in another order gets the same colours.
    const again = distinctColors([...names].reverse());
    expect(names.map(again)).toEqual(names.map(of));
    expect(of('Work')).toBe(colorFor('Work'));
  });
});

import { describe, expect, it } from 'vitest';
import { clipRect, type Rect } from '../../src/geometry';

const box: Rect = { x: 10, y: 20, width: 100, height: 50 };

describe('clipRect', () => {
  const cases: { name: string; r: Rect; expected: Rect | undefined }[] = [
    {
      name: 'inside stays as it is',
      r: { x: 20, y: 30, width: 10, height: 5 },
      expected: { x: 20, y: 30, width: 10, height: 5 },
    },
    {
      name: 'cut on the left and top',
      r: { x: 0, y: 0, width: 30, height: 30 },
      expected: { x: 10, y: 20, width: 20, height: 10 },
    },
    {
      name: 'cut on the right and bottom',
      r: { x: 100, y: 60, width: 50, height: 50 },
      expected: { x: 100, y: 60, width: 10, height: 10 },
    },
    {
      name: 'covering the clip becomes the clip',
      r: { x: -5, y: -5, width: 500, height: 500 },
      expected: box,
    },
    { name: 'wholly left of it', r: { x: 0, y: 30, width: 5, height: 5 }, expected: undefined },
    { name: 'wholly below it', r: { x: 20, y: 80, width: 5, height: 5 }, expected: undefined },
    {
      name: 'touching the right edge',
      r: { x: 110, y: 30, width: 5, height: 5 },
      expected: { x: 110, y: 30, width: 0, height: 5 },
    },
    {
      name: 'negative width drawn from its right end',
      r: { x: 30, y: 30, width: -40, height: 5 },
      expected: { x: 10, y: 30, width: 20, height: 5 },
    },
  ];
  it.each(cases)('$name', ({ r, expected }) => {
    expect(clipRect(r, box)).toEqual(expected);
  });
});

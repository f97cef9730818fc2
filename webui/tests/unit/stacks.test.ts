import { describe, expect, it } from 'vitest';
import type { ServerEvent } from '../../src/api';
import { stackByTop } from '../../src/stacks';

/** One merged-by-category answer event: `$category` as the server writes it, or none. */
function cat(path: string[] | undefined, seconds: number): ServerEvent {
  return {
    timestamp: '2024-01-01T00:00:00+00:00',
    duration: seconds,
    data: path === undefined ? {} : { $category: path },
  };
}

describe('stackByTop', () => {
  it('folds subcategories into their top-level category, part by part', () => {
    const s = stackByTop([
      {
        categories: [
          cat(['Work', 'Programming'], 100),
          cat(['Work', 'Email'], 20),
          cat(['Media'], 5),
          cat(['Work', 'Programming', 'Reviews'], 3),
        ],
      },
      { categories: [cat(['Media', 'Video'], 40), cat(['Work'], 1)] },
    ]);
    expect(s.tops).toEqual(['Work', 'Media']);
    expect(s.seconds).toEqual([
      [123, 1],
      [5, 40],
    ]);
    expect(s.heights).toEqual([128, 41]);
  });

  it('puts uncategorized time on top of the stack, however long it is', () => {
    const s = stackByTop([
      { categories: [cat(['Uncategorized'], 500), cat(['Comms', 'Chat'], 10)] },
      // Events without a category at all count as uncategorized too.
      { categories: [cat(undefined, 7), cat([], 3), cat(['Work'], 60)] },
    ]);
    expect(s.tops).toEqual(['Work', 'Comms', 'Uncategorized']);
    expect(s.seconds[2]).toEqual([500, 10]);
    expect(s.heights).toEqual([510, 70]);
  });

  it('keeps empty and missing parts as zeros in every layer', () => {
    const s = stackByTop([
      { categories: [] },
      { categories: [cat(['Work'], 30), cat(['Media'], 45)] },
      undefined,
      { categories: [cat(['Work'], 15)] },
    ]);
    expect(s.tops).toEqual(['Work', 'Media']);
    expect(s.seconds).toEqual([
      [0, 30, 0, 15],
      [0, 45, 0, 0],
    ]);
    expect(s.heights).toEqual([0, 75, 0, 15]);
  });

  it('has no layers when no part holds time', () => {
    expect(stackByTop([{ categories: [] }, undefined])).toEqual({
      tops: [],
      seconds: [],
      heights: [0, 0],
    });
  });
});

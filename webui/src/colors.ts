// Stable colours for names (categories, applications), the same in every chart.

const PALETTE = [
  '#4e79a7',
  '#f28e2b',
  '#59a14f',
  '#e15759',
  '#76b7b2',
  '#edc948',
  '#b07aa1',
  '#ff9da7',
  '#9c755f',
  '#5fa2ce',
  '#d37295',
  '#8cd17d',
];

export const UNCATEGORIZED_COLOR = '#9aa3b2';

export function hashText(s: string): number {
  let h = 2166136261;
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

export function colorFor(name: string): string {
  if (name === 'Uncategorized') return UNCATEGORIZED_COLOR;
  return PALETTE[hashText(name) % PALETTE.length];
}

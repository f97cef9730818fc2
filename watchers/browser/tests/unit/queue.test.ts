import { describe, expect, it } from 'vitest';
import type { Beat, TabData } from '../../src/model';
import { BeatQueue, MemoryStore } from '../../src/queue';

const page = (url: string): TabData => ({
  url,
  title: url,
  audible: false,
  incognito: false,
  tabCount: 1,
});
const beat = (url: string, start: number, pulsetime = 0, duration = 0): Beat => ({
  start,
  duration,
  data: page(url),
  pulsetime,
});
const brief = (b: Beat) => `${b.data.url}@${b.start}+${b.duration}`;

async function pushed(beats: Beat[], limit?: number) {
  const store = new MemoryStore();
  const q = new BeatQueue(store, limit);
  for (const b of beats) await q.push(b);
  return { q, store, all: (await q.peek(1000)).map(brief) };
}

describe('BeatQueue.push', () => {
  it.each<[string, Beat[], string[]]>([
    ['empty', [], []],
    ['one', [beat('a', 1000)], ['a@1000+0']],
    ['different data stay apart', [beat('a', 1000), beat('b', 2000)], ['a@1000+0', 'b@2000+0']],
    [
      'equal data inside the pulse time merge',
      [beat('a', 1000), beat('a', 16000, 20)],
      ['a@1000+15000'],
    ],
    [
      'equal data after the pulse time stay apart',
      [beat('a', 1000), beat('a', 30000, 20)],
      ['a@1000+0', 'a@30000+0'],
    ],
    [
      'pulse time 0 merges only inside the last one',
      [beat('a', 1000, 0, 5000), beat('a', 3000, 0)],
      ['a@1000+5000'],
    ],
    [
      'an older heartbeat is not merged',
      [beat('a', 5000), beat('a', 1000, 60)],
      ['a@5000+0', 'a@1000+0'],
    ],
    [
      'a change closes the previous state, then opens the next',
      [
        beat('a', 0),
        beat('a', 15000, 20),
        beat('a', 20000, 10),
        beat('b', 20000),
        beat('b', 35000, 20),
      ],
      ['a@0+20000', 'b@20000+15000'],
    ],
    [
      'only the newest one is merged into',
      [beat('a', 0), beat('b', 1000), beat('a', 2000, 60)],
      ['a@0+0', 'b@1000+0', 'a@2000+0'],
    ],
  ])('%s', async (_name, beats, expected) => {
    expect((await pushed(beats)).all).toEqual(expected);
  });

  it('past its limit merges the oldest two into one over both', async () => {
    const { q, all } = await pushed(
      [beat('a', 0, 0, 1000), beat('b', 1000, 0, 2000), beat('c', 3000), beat('d', 6000)],
      3,
    );
    expect(all).toEqual(['a@0+3000', 'c@3000+0', 'd@6000+0']);
    expect(await q.size()).toBe(3);
  });

  it('stays bounded however many changes arrive, and keeps the newest intact', async () => {
    const beats = Array.from({ length: 50 }, (_, i) => beat(`p${i}`, i * 1000, 0, 1000));
    const { q, store, all } = await pushed(beats, 10);
    expect(await q.size()).toBe(10);
    expect(all[0]).toBe('p0@0+41000');
    expect(all.slice(1)).toEqual(beats.slice(41).map(brief));
    expect(all).toHaveLength(10);
    expect([...store.items.keys()].filter((k) => /^queue\.\d+$/.test(k))).toHaveLength(10);
  });
});

describe('BeatQueue.peek and drop', () => {
  it('hand out the oldest first and forget what was dropped', async () => {
    const { q, store } = await pushed([beat('a', 0), beat('b', 1), beat('c', 2)]);
    expect((await q.peek(2)).map(brief)).toEqual(['a@0+0', 'b@1+0']);
    await q.drop(1);
    expect((await q.peek(5)).map(brief)).toEqual(['b@1+0', 'c@2+0']);
    await q.drop(5);
    expect(await q.size()).toBe(0);
    expect(await q.peek(5)).toEqual([]);
    expect([...store.items.keys()].filter((k) => /^queue\.\d+$/.test(k))).toEqual([]);
    await q.push(beat('d', 3));
    expect((await q.peek(5)).map(brief)).toEqual(['d@3+0']);
  });

  it('continue where another queue object over the same storage stopped', async () => {
    const { store } = await pushed([beat('a', 0), beat('b', 1)]);
    const again = new BeatQueue(store);
    await again.drop(1);
    await again.push(beat('c', 2));
    expect((await new BeatQueue(store).peek(5)).map(brief)).toEqual(['b@1+0', 'c@2+0']);
  });
});

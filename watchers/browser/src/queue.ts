// Heartbeats waiting for the server, oldest first, kept in extension storage so that neither a
// stopped background worker nor a restarted browser loses them. Each heartbeat is its own
// storage entry ("queue.<n>"), so adding and removing one costs the same whatever the length.
// A heartbeat that merges into the newest waiting one (as the server would merge it) is folded
// in at once; past `limit` entries the two oldest are merged into one that spans both.
//
//   const queue = new BeatQueue(chrome.storage.local);
//   await queue.push(beat);
//   for (const beat of await queue.peek(10)) { ...send...; await queue.drop(1); }
//
// Not safe for concurrent use: the caller runs one operation at a time.

import { mergeBeats, type Beat } from './model';

/** The part of extension storage the queue uses (chrome.storage.local fits). */
export interface KeyValueStore {
  get(keys: string[]): Promise<Record<string, unknown>>;
  set(items: Record<string, unknown>): Promise<void>;
  remove(keys: string[]): Promise<void>;
}

const HEAD = 'queue.head';
const TAIL = 'queue.tail';
const key = (n: number) => `queue.${n}`;

export const DEFAULT_QUEUE_LIMIT = 2000;

export class BeatQueue {
  constructor(
    private readonly store: KeyValueStore,
    private readonly limit = DEFAULT_QUEUE_LIMIT,
  ) {
    if (limit < 2) throw new RangeError('a queue holds at least two heartbeats');
  }

  private async bounds(): Promise<{ head: number; tail: number }> {
    const got = await this.store.get([HEAD, TAIL]);
    const head = typeof got[HEAD] === 'number' ? got[HEAD] : 0;
    const tail = typeof got[TAIL] === 'number' ? got[TAIL] : head;
    return { head, tail: Math.max(head, tail) };
  }

  async size(): Promise<number> {
    const { head, tail } = await this.bounds();
    return tail - head;
  }

  /** Adds `beat` after the others, merged into the newest one when the server would merge them. */
  async push(beat: Beat): Promise<void> {
    const { head, tail } = await this.bounds();
    if (tail > head) {
      const newest = (await this.store.get([key(tail - 1)]))[key(tail - 1)] as Beat | undefined;
      const merged = newest ? mergeBeats(newest, beat) : null;
      if (merged) {
        await this.store.set({ [key(tail - 1)]: merged });
        return;
      }
    }
    await this.store.set({ [key(tail)]: beat, [HEAD]: head, [TAIL]: tail + 1 });
    if (tail + 1 - head > this.limit) await this.mergeOldest(head);
  }

  /** The two oldest heartbeats become one: the oldest one's data over the time of both. */
  private async mergeOldest(head: number): Promise<void> {
    const got = await this.store.get([key(head), key(head + 1)]);
    const a = got[key(head)] as Beat;
    const b = got[key(head + 1)] as Beat;
    const end = Math.max(a.start + a.duration, b.start + b.duration);
    const merged: Beat = { ...a, duration: end - a.start };
    await this.store.set({ [key(head + 1)]: merged, [HEAD]: head + 1 });
    await this.store.remove([key(head)]);
  }

  /** Up to `n` of the oldest heartbeats, oldest first, without removing them. */
  async peek(n: number): Promise<Beat[]> {
    const { head, tail } = await this.bounds();
    const keys: string[] = [];
    for (let i = head; i < Math.min(tail, head + n); i++) keys.push(key(i));
    if (keys.length === 0) return [];
    const got = await this.store.get(keys);
    return keys.map((k) => got[k]).filter((b): b is Beat => b !== undefined);
  }

  /** Removes the `n` oldest heartbeats. */
  async drop(n: number): Promise<void> {
    const { head, tail } = await this.bounds();
    const count = Math.min(n, tail - head);
    if (count <= 0) return;
    const keys: string[] = [];
    for (let i = head; i < head + count; i++) keys.push(key(i));
    await this.store.set({ [HEAD]: head + count });
    await this.store.remove(keys);
  }
}

/** A store in memory, for tests and for pages that only look. */
export class MemoryStore implements KeyValueStore {
  readonly items = new Map<string, unknown>();
  async get(keys: string[]): Promise<Record<string, unknown>> {
    const out: Record<string, unknown> = {};
    for (const k of keys) if (this.items.has(k)) out[k] = structuredClone(this.items.get(k));
    return out;
  }
  async set(items: Record<string, unknown>): Promise<void> {
    for (const [k, v] of Object.entries(items)) this.items.set(k, structuredClone(v));
  }
  async remove(keys: string[]): Promise<void> {
    for (const k of keys) this.items.delete(k);
  }
}

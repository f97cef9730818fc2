import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Beat } from '../../src/model';
import { BeatQueue, MemoryStore } from '../../src/queue';
import { flush } from '../../src/sender';

const URL_ = 'http://127.0.0.1:5600';
const beat = (url: string, start: number): Beat => ({
  start,
  duration: 0,
  data: { url, title: url, audible: false, incognito: false, tabCount: 1 },
  pulsetime: 0,
});

/** A stand-in for hl-server's REST interface: answers `down` requests with a network error
 * and heartbeats listed in `answers` (by URL) with that status. */
function fakeServer(
  opts: { downAfter?: number; answers?: Record<string, number>; hostname?: string } = {},
) {
  const buckets = new Map<string, object>();
  const received: { bucket: string; url: string; pulsetime: string; timestamp: string }[] = [];
  let calls = 0;
  const fetchStub = vi.fn(async (input: string, init: RequestInit) => {
    calls++;
    if (opts.downAfter !== undefined && calls > opts.downAfter)
      throw new TypeError('Failed to fetch');
    const u = new URL(input);
    const json = (status: number, body: unknown) =>
      new Response(status === 304 ? null : JSON.stringify(body), { status });
    if (u.pathname === '/api/0/info')
      return json(200, {
        hostname: opts.hostname ?? 'desk',
        version: 'v9.9.9',
        testing: true,
        device_id: 'x',
      });
    const m = /^\/api\/0\/buckets\/([^/]+)(\/heartbeat)?$/.exec(u.pathname);
    if (!m) return json(404, { message: 'no route' });
    const id = decodeURIComponent(m[1]!);
    const body = JSON.parse(String(init.body));
    if (!m[2]) {
      if (buckets.has(id)) return json(304, null);
      buckets.set(id, body);
      return json(200, {});
    }
    if (!buckets.has(id)) return json(404, { message: `There's no bucket named ${id}` });
    const status = opts.answers?.[body.data.url] ?? 200;
    if (status !== 200) return json(status, { message: 'refused' });
    received.push({
      bucket: id,
      url: body.data.url,
      pulsetime: u.searchParams.get('pulsetime')!,
      timestamp: body.timestamp,
    });
    return json(200, body);
  });
  vi.stubGlobal('fetch', fetchStub);
  return { buckets, received, fetchStub };
}

async function queueOf(...urls: string[]) {
  const store = new MemoryStore();
  const queue = new BeatQueue(store);
  for (const [i, u] of urls.entries()) await queue.push(beat(u, 1000 * (i + 1)));
  return { store, queue };
}
const waiting = async (q: BeatQueue) => (await q.peek(100)).map((b) => b.data.url);

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('flush', () => {
  it('creates the bucket and sends everything in order', async () => {
    const server = fakeServer();
    const { store, queue } = await queueOf('a', 'b', 'c');
    const status = await flush(store, queue, URL_, 'chromium', 5);
    expect(status).toMatchObject({
      state: 'connected',
      bucket: 'hl-watcher-web-chromium_desk',
      version: 'v9.9.9',
      hostname: 'desk',
    });
    expect(server.buckets.get('hl-watcher-web-chromium_desk')).toEqual({
      client: 'hl-watch-web',
      type: 'web.tab.current',
      hostname: 'desk',
    });
    expect(server.received.map((r) => r.url)).toEqual(['a', 'b', 'c']);
    expect(server.received[0]).toMatchObject({
      pulsetime: '0',
      timestamp: '1970-01-01T00:00:01.000Z',
    });
    expect(await queue.size()).toBe(0);
  });

  it('keeps everything when the server cannot be reached', async () => {
    fakeServer({ downAfter: 0 });
    const { store, queue } = await queueOf('a', 'b');
    const status = await flush(store, queue, URL_, 'chromium', 5);
    expect(status.state).toBe('unreachable');
    expect(await waiting(queue)).toEqual(['a', 'b']);
  });

  it('keeps what was not sent when the server goes away midway, and sends it later in order', async () => {
    const first = fakeServer({ downAfter: 3 }); // info, bucket, one heartbeat
    const { store, queue } = await queueOf('a', 'b', 'c');
    expect((await flush(store, queue, URL_, 'chromium', 5)).state).toBe('unreachable');
    expect(first.received.map((r) => r.url)).toEqual(['a']);
    expect(await waiting(queue)).toEqual(['b', 'c']);
    await queue.push(beat('d', 9000));
    const second = fakeServer();
    expect((await flush(store, queue, URL_, 'chromium', 6)).state).toBe('connected');
    expect(second.received.map((r) => r.url)).toEqual(['b', 'c', 'd']);
  });

  it('makes the bucket again when it was deleted on the server', async () => {
    const server = fakeServer();
    const { store, queue } = await queueOf('a');
    await flush(store, queue, URL_, 'firefox', 5);
    server.buckets.clear();
    await queue.push(beat('b', 9000));
    await flush(store, queue, URL_, 'firefox', 6);
    expect(server.received.map((r) => r.url)).toEqual(['a', 'b']);
    expect([...server.buckets.keys()]).toEqual(['hl-watcher-web-firefox_desk']);
  });

  it.each([
    ['drops a heartbeat the server calls malformed', 400, 'connected', ['a', 'c'], []],
    ['stops at a server error and keeps the rest', 500, 'refused', ['a'], ['b', 'c']],
  ])('%s', async (_name, code, state, sent, kept) => {
    const server = fakeServer({ answers: { b: code } });
    const { store, queue } = await queueOf('a', 'b', 'c');
    expect((await flush(store, queue, URL_, 'chromium', 5)).state).toBe(state);
    expect(server.received.map((r) => r.url)).toEqual(sent);
    expect(await waiting(queue)).toEqual(kept);
  });

  it('asks a new address for its host name', async () => {
    const server = fakeServer({ hostname: 'laptop' });
    const { store, queue } = await queueOf('a');
    await flush(store, queue, URL_, 'chromium', 5);
    await queue.push(beat('b', 9000));
    const status = await flush(store, queue, 'http://localhost:5666', 'chromium', 6);
    expect(status.url).toBe('http://localhost:5666');
    const infos = server.fetchStub.mock.calls.filter(([u]) => String(u).endsWith('/api/0/info'));
    expect(infos.map(([u]) => new URL(String(u)).port)).toEqual(['5600', '5666']);
  });
});

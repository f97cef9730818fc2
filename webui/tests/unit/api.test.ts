import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The bucket list asked for at page start, and taken by the first view that asks.
describe('primeBuckets', () => {
  let answers: Response[];
  let fetchMock: ReturnType<typeof vi.fn>;
  let mod: typeof import('../../src/api');

  const json = (body: unknown, status = 200) =>
    new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

  beforeEach(async () => {
    answers = [];
    fetchMock = vi.fn(async () => {
      const next = answers.shift();
      if (!next) throw new Error('no answer left for this request');
      return next;
    });
    vi.stubGlobal('fetch', fetchMock);
    vi.resetModules();
    mod = await import('../../src/api');
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('the first call takes the early answer; the next one asks again', async () => {
    answers.push(json({ first: {} }), json({ second: {} }));
    mod.primeBuckets();
    expect(await mod.api.buckets()).toEqual({ first: {} });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(await mod.api.buckets()).toEqual({ second: {} });
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(fetchMock.mock.calls.map((c) => c[0])).toEqual(['/api/0/buckets/', '/api/0/buckets/']);
  });

  it('an early answer older than its time is not used', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    answers.push(json({ stale: {} }), json({ fresh: {} }));
    mod.primeBuckets();
    vi.setSystemTime(Date.now() + mod.PRIMED_BUCKETS_MS + 1);
    expect(await mod.api.buckets()).toEqual({ fresh: {} });
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('a failed early request is reported to the first caller, and the next call asks again', async () => {
    answers.push(json({ message: 'database is locked' }, 500), json({ ok: {} }));
    mod.primeBuckets();
    await expect(mod.api.buckets()).rejects.toMatchObject({
      name: 'ApiError',
      status: 500,
      message: 'database is locked',
    });
    expect(await mod.api.buckets()).toEqual({ ok: {} });
  });

  it('without priming every call asks the server', async () => {
    answers.push(json({ a: {} }), json({ b: {} }));
    expect(await mod.api.buckets()).toEqual({ a: {} });
    expect(await mod.api.buckets()).toEqual({ b: {} });
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});

// Sends the waiting heartbeats to the server in order, oldest first, and records what it learned
// about the server. A heartbeat leaves the queue only once the server has taken it; when the
// server cannot be reached, everything stays for the next attempt.

import { bucketId } from './model';
import type { BeatQueue, KeyValueStore } from './queue';
import { ensureBucket, getInfo, sendHeartbeat, ServerRefused, Unreachable } from './server';
import { readStatus, STATUS_KEY, type ServerStatus } from './status';

const BATCH = 50;

async function connect(url: string, browser: string, now: number): Promise<ServerStatus> {
  const info = await getInfo(url);
  const bucket = bucketId(browser, info.hostname);
  await ensureBucket(url, bucket, info.hostname);
  return {
    url,
    state: 'connected',
    version: info.version,
    hostname: info.hostname,
    bucket,
    at: now,
  };
}

/** Sends what waits in `queue` to the server at `url` for the browser named `browser`; returns
 * (and stores) the server's status afterwards. Heartbeats the server rejects as malformed
 * (status 400) are dropped, since they would never be taken; any other failure stops the
 * attempt with everything still queued. */
export async function flush(
  store: KeyValueStore,
  queue: BeatQueue,
  url: string,
  browser: string,
  now: number,
): Promise<ServerStatus> {
  let status = readStatus((await store.get([STATUS_KEY]))[STATUS_KEY], url);
  if ((await queue.size()) === 0 && status.state === 'connected') return status;
  try {
    if (status.state !== 'connected' || !status.bucket) status = await connect(url, browser, now);
    for (;;) {
      const beats = await queue.peek(BATCH);
      if (beats.length === 0) break;
      for (const beat of beats) {
        try {
          await sendHeartbeat(url, status.bucket!, beat);
        } catch (e) {
          if (!(e instanceof ServerRefused)) throw e;
          if (e.status === 404) {
            // The bucket was deleted on the server: make it again and send once more.
            status = await connect(url, browser, now);
            await sendHeartbeat(url, status.bucket!, beat);
          } else if (e.status === 400) {
            console.warn(`heartbeat dropped, the server refused it: ${e.message}`);
          } else {
            throw e;
          }
        }
        await queue.drop(1);
      }
    }
    status = { ...status, state: 'connected', message: undefined, at: now };
  } catch (e) {
    if (!(e instanceof Unreachable || e instanceof ServerRefused)) throw e;
    status = {
      url,
      state: e instanceof Unreachable ? 'unreachable' : 'refused',
      message: e.message,
      bucket: status.bucket,
      hostname: status.hostname,
      version: status.version,
      at: now,
    };
  }
  await store.set({ [STATUS_KEY]: status });
  return status;
}

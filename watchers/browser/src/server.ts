// The few calls the watcher makes to hl-server's REST interface. Every call fails with
// `Unreachable` when no answer arrives (server stopped, wrong address, time-out) and with
// `ServerRefused` when the server answers with an error status.

import { BUCKET_TYPE, CLIENT, type Beat } from './model';

export class Unreachable extends Error {
  override name = 'Unreachable';
}

export class ServerRefused extends Error {
  override name = 'ServerRefused';
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

export interface ServerInfo {
  hostname: string;
  version: string;
  testing: boolean;
}

const TIMEOUT_MS = 5_000;

async function call(base: string, method: string, path: string, body?: unknown): Promise<Response> {
  let res: Response;
  try {
    res = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      redirect: 'error',
      cache: 'no-store',
      credentials: 'omit',
      signal: AbortSignal.timeout(TIMEOUT_MS),
    });
  } catch (e) {
    throw new Unreachable(`no answer from ${base}: ${e instanceof Error ? e.message : String(e)}`);
  }
  if (res.ok || res.status === 304) return res;
  let message = `${method} ${path}: status ${res.status}`;
  try {
    const j = (await res.json()) as { message?: unknown };
    if (typeof j.message === 'string') message += `: ${j.message}`;
  } catch {
    // no JSON body
  }
  throw new ServerRefused(res.status, message);
}

/** The server's identity; throws `Unreachable` also when the answer is not hl-server's. */
export async function getInfo(base: string): Promise<ServerInfo> {
  const res = await call(base, 'GET', '/api/0/info');
  let j: Partial<ServerInfo>;
  try {
    j = (await res.json()) as Partial<ServerInfo>;
  } catch {
    throw new Unreachable(`${base} answered, but not as hl-server does`);
  }
  if (typeof j.hostname !== 'string' || typeof j.version !== 'string') {
    throw new Unreachable(`${base} answered, but not as hl-server does`);
  }
  return { hostname: j.hostname, version: j.version, testing: j.testing === true };
}

/** Creates the bucket unless it exists already. */
export async function ensureBucket(base: string, id: string, hostname: string): Promise<void> {
  await call(base, 'POST', `/api/0/buckets/${encodeURIComponent(id)}`, {
    client: CLIENT,
    type: BUCKET_TYPE,
    hostname,
  });
}

export async function sendHeartbeat(base: string, bucket: string, beat: Beat): Promise<void> {
  const event = {
    timestamp: new Date(beat.start).toISOString(),
    duration: beat.duration / 1000,
    data: beat.data,
  };
  await call(
    base,
    'POST',
    `/api/0/buckets/${encodeURIComponent(bucket)}/heartbeat?pulsetime=${beat.pulsetime}`,
    event,
  );
}

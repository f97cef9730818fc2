// The dashboard's only door to the server: the HTTP interface under /api/0/. Every function
// returns the decoded JSON answer or throws ApiError with the server's own words.

import type { SyncStatus } from './sync';
import type { IntegrityReport } from './integrity';

export interface ServerEvent {
  id?: number | string | null;
  timestamp: string;
  duration: number;
  data: Record<string, unknown>;
}

export interface BucketInfo {
  id: string;
  name?: string | null;
  type: string;
  client: string;
  hostname: string;
  created: string;
  data?: Record<string, unknown>;
  last_updated?: string;
}

export interface ServerInfo {
  hostname: string;
  version: string;
  testing: boolean;
  device_id: string;
}

/** A failed request: the HTTP status, the query error kind when the server named one
 * (QueryParseException, ...), and the server's message. */
export class ApiError extends Error {
  readonly status: number;
  readonly type: string | null;
  readonly body: unknown;

  constructor(status: number, type: string | null, message: string, body: unknown) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.type = type;
    this.body = body;
  }
}

const BASE = '/api/0';

/** The words for an error answer that says nothing itself. */
function silentAnswer(status: number): string {
  if (status === 404) return 'The server does not know this address.';
  if (status === 413) return 'The server takes no request this large.';
  if (status >= 500) return 'The server could not answer; its log (Server view) may say why.';
  return 'The server refused the request.';
}

/** Reads an error answer: JSON {"message", "type"} when the server sent one, else its text
 * (an answer without either gets words of the dashboard's, never a bare status). */
export function errorFromAnswer(status: number, text: string): ApiError {
  let body: unknown = text;
  let message = '';
  let type: string | null = null;
  try {
    body = JSON.parse(text);
  } catch {
    // not JSON: keep the text
  }
  if (body && typeof body === 'object' && !Array.isArray(body)) {
    const o = body as Record<string, unknown>;
    if (typeof o.message === 'string') message = o.message;
    if (typeof o.type === 'string') type = o.type;
  } else if (typeof body === 'string') {
    message = body.trim().slice(0, 2000);
  }
  if (!message) message = silentAnswer(status);
  return new ApiError(status, type, message, body);
}

async function request<T>(
  method: string,
  path: string,
  body?: unknown,
  signal?: AbortSignal,
): Promise<T> {
  let res: Response;
  try {
    res = await fetch(BASE + path, {
      method,
      headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal,
    });
  } catch (e) {
    if ((e as Error).name === 'AbortError') throw e;
    throw new ApiError(0, null, 'Cannot reach the server. Is hl-server running?', null);
  }
  const text = await res.text();
  if (!res.ok) throw errorFromAnswer(res.status, text);
  if (!text.trim()) return null as T;
  return JSON.parse(text) as T;
}

function bucketPath(id: string): string {
  return `/buckets/${encodeURIComponent(id)}`;
}

function params(p: Record<string, string | number | undefined | null>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(p)) if (v !== undefined && v !== null) q.set(k, String(v));
  const s = q.toString();
  return s ? `?${s}` : '';
}

/** How long a bucket list asked for at page start stands in for a view's own request. */
export const PRIMED_BUCKETS_MS = 5000;

let primedBuckets: { at: number; answer: Promise<Record<string, BucketInfo>> } | null = null;

/** Asks for the bucket list at once, before a view asks for it: the first `api.buckets()`
 * within PRIMED_BUCKETS_MS takes this answer (or its error) instead of asking again; later
 * calls ask the server as usual. The page calls this before it draws anything, so the views
 * that start from the bucket list do not wait for the first render to send their request. */
export function primeBuckets(): void {
  const answer = request<Record<string, BucketInfo>>('GET', '/buckets/');
  answer.catch(() => {}); // reported to whoever takes it
  primedBuckets = { at: Date.now(), answer };
}

export const api = {
  info: (signal?: AbortSignal) => request<ServerInfo>('GET', '/info', undefined, signal),

  sync: (signal?: AbortSignal) => request<SyncStatus>('GET', '/sync', undefined, signal),

  integrity: (signal?: AbortSignal) =>
    request<IntegrityReport>('GET', '/integrity', undefined, signal),

  buckets: (signal?: AbortSignal) => {
    const primed = primedBuckets;
    primedBuckets = null;
    if (primed && Date.now() - primed.at < PRIMED_BUCKETS_MS) return primed.answer;
    return request<Record<string, BucketInfo>>('GET', '/buckets/', undefined, signal);
  },

  events: (
    id: string,
    opts: { limit?: number; start?: string; end?: string } = {},
    signal?: AbortSignal,
  ) => request<ServerEvent[]>('GET', `${bucketPath(id)}/events${params(opts)}`, undefined, signal),

  eventCount: (id: string, opts: { start?: string; end?: string } = {}, signal?: AbortSignal) =>
    request<number>('GET', `${bucketPath(id)}/events/count${params(opts)}`, undefined, signal),

  deleteBucket: (id: string) =>
    request<unknown>('DELETE', `${bucketPath(id)}${params({ force: 1 })}`),

  /** Runs the statements once per period; one result per period, in order. */
  query: (statements: string[], periods: string[], name?: string, signal?: AbortSignal) =>
    request<unknown[]>(
      'POST',
      `/query/${params({ name })}`,
      { timeperiods: periods, query: statements },
      signal,
    ),

  log: (signal?: AbortSignal) => request<unknown[]>('GET', '/log', undefined, signal),

  /** Imports an export document (the parsed content of an export file). */
  importDocument: (doc: unknown) => request<unknown>('POST', '/import', doc),

  /** Imports export files as an upload, the way a browser form sends them. */
  importFiles: async (files: File[]) => {
    const form = new FormData();
    // One field name for every file: the server imports uploads of one field in upload order.
    for (const f of files) form.append('file', f, f.name);
    const res = await fetch(`${BASE}/import`, { method: 'POST', body: form });
    if (!res.ok) throw errorFromAnswer(res.status, await res.text());
  },

  /** Every setting the server keeps, key to value. */
  settings: (signal?: AbortSignal) =>
    request<Record<string, unknown>>('GET', '/settings', undefined, signal),
  /** Sets one setting to any JSON value. */
  setSetting: (key: string, value: unknown) =>
    request<unknown>('POST', `/settings/${encodeURIComponent(key)}`, value),

  exportAllUrl: () => `${BASE}/export`,
  exportBucketUrl: (id: string) => `${BASE}${bucketPath(id)}/export`,
};

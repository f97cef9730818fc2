// How large an export file will be, before it is asked for: the server writes each bucket's
// events as indented JSON (four spaces a level, the events four levels deep), so a sample of a
// bucket's events written the same way, times the number of events it holds, tells the size.

import type { BucketInfo, ServerEvent } from './api';

/** What an event takes in an export file: its fields written at the events' depth, and the
 * comma and line end after it. */
export function exportedEventBytes(e: ServerEvent): number {
  const text = JSON.stringify(
    { timestamp: e.timestamp, duration: e.duration, data: e.data },
    null,
    4,
  );
  const lines = text.split('\n').length;
  return utf8Length(text) + lines * 16 + 2;
}

function utf8Length(s: string): number {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c < 0xdc00) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

/** One bucket as far as the size of its export goes. */
export interface BucketSize {
  bucket: BucketInfo;
  /** The events it holds. */
  count: number;
  /** Some of its events (any will do; the newest are at hand). */
  sample: ServerEvent[];
}

/** The bytes of a bucket's own fields around its events. */
const BUCKET_BYTES = 320;
/** The document's frame and its settings. */
const DOCUMENT_BYTES = 200;

/** The estimated size in bytes of an export of `buckets` (one file for all of them). */
export function estimateExportBytes(buckets: readonly BucketSize[]): number {
  let total = DOCUMENT_BYTES;
  for (const b of buckets) {
    total += BUCKET_BYTES + utf8Length(JSON.stringify(b.bucket.data ?? {}));
    if (b.count === 0 || b.sample.length === 0) continue;
    const each = b.sample.reduce((n, e) => n + exportedEventBytes(e), 0) / b.sample.length;
    total += Math.round(each * b.count);
  }
  return total;
}

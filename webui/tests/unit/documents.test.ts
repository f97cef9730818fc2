import { describe, expect, it } from 'vitest';
import { isEventList } from '../../src/event_list';
import { exportBucketIds } from '../../src/export_file';

describe('exportBucketIds', () => {
  it('names the buckets by their id, or by their key when they have none', () => {
    const doc = { buckets: { 'key-a': { id: 'win' }, 'key-b': { type: 'afkstatus' } } };
    expect(exportBucketIds(JSON.stringify(doc))).toEqual(['win', 'key-b']);
  });

  it.each([
    ['not JSON', '{"buckets": ', 'The file is not JSON.'],
    ['no buckets', '{"events": []}', 'it has no "buckets" object'],
    ['buckets as a list', '{"buckets": []}', 'it has no "buckets" object'],
    ['a bare value', '42', 'it has no "buckets" object'],
    ['null', 'null', 'it has no "buckets" object'],
  ])('refuses %s', (_name, text, message) => {
    expect(() => exportBucketIds(text)).toThrow(message);
  });
});

describe('isEventList', () => {
  const event = { timestamp: '2024-01-01T00:00:00Z', duration: 5, data: { app: 'x' } };
  it.each([
    ['a list of events', [event, { ...event, id: 3 }], true],
    ['an empty list', [], false],
    ['a number', 42, false],
    ['a single event', event, false],
    ['an event without a duration', [event, { timestamp: event.timestamp, data: {} }], false],
    ['a duration as text', [{ ...event, duration: '5' }], false],
    ['a null in the list', [event, null], false],
  ])('%s', (_name, value, expected) => {
    expect(isEventList(value)).toBe(expected);
  });
});

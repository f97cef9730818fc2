import { describe, expect, it } from 'vitest';
import { readLogEntry } from '../../src/log_entry';

describe('readLogEntry', () => {
  it.each([
    [
      'an entry of the server',
      {
        time: '2024-01-31 14:05:09',
        level: 'INFO',
        logger: 'server',
        line: 41,
        message: 'Starting up...',
      },
      {
        time: '2024-01-31 14:05:09',
        level: 'INFO',
        logger: 'server:41',
        message: 'Starting up...',
      },
    ],
    [
      'an entry without a source',
      { time: null, level: null, logger: null, line: null, message: 'stray text' },
      { time: '', level: '', logger: '', message: 'stray text' },
    ],
    [
      'a line of text in the log format',
      '2024-01-31 14:05:09 [WARNING]: Disk nearly full  (datastore:12)',
      {
        time: '2024-01-31 14:05:09',
        level: 'WARNING',
        logger: 'datastore',
        message: 'Disk nearly full',
      },
    ],
    ['a line of other text', 'hello', { time: '', level: '', logger: '', message: 'hello' }],
    ['something else', 42, { time: '', level: '', logger: '', message: '42' }],
  ])('%s', (_name, entry, expected) => {
    expect(readLogEntry(entry)).toEqual(expected);
  });
});

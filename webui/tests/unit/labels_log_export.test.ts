import { describe, expect, it } from 'vitest';
import type { ServerEvent } from '../../src/api';
import { estimateExportBytes, exportedEventBytes } from '../../src/export_size';
import { fitLabels } from '../../src/labels';
import { groupLogLines, type LogLine } from '../../src/log_entry';

describe('fitLabels', () => {
  const measure = (s: string) => s.length * 7;
  it.each([
    [
      'wide chart: room for the widest, nothing cut',
      ['Work > Programming', 'Media'],
      1200,
      0.4,
      126,
      [],
    ],
    [
      'narrow chart: only the names wider than the share are cut',
      ['Work > Programming', 'Media'],
      300,
      0.4,
      120,
      ['Work > Programming'],
    ],
    ['short names take little room', ['ab', 'c'], 1200, 0.4, 40, []],
  ])('%s', (_name, names, width, share, expected, cut) => {
    expect(fitLabels(names, measure, width, share)).toEqual({ width: expected, cut });
  });
});

describe('groupLogLines', () => {
  const line = (time: string, level: string, message: string, logger = 'query:12'): LogLine => ({
    time,
    level,
    logger,
    message,
  });
  it('shows a repeated line once, where its newest is, with its count and first time', () => {
    const lines = [
      line('21:03:09', 'WARNING', 'slow query'),
      line('21:03:08', 'INFO', 'GET /api/0/buckets/', 'web:38'),
      line('21:03:07', 'WARNING', 'slow query'),
      line('21:03:06', 'WARNING', 'slow query', 'query:40'),
      line('21:03:05', 'WARNING', 'slow query'),
      line('21:03:04', 'ERROR', 'slow query'),
    ];
    expect(
      groupLogLines(lines).map((g) => [g.time, g.firstTime, g.count, g.level, g.logger]),
    ).toEqual([
      ['21:03:09', '21:03:05', 3, 'WARNING', 'query:12'],
      ['21:03:08', '21:03:08', 1, 'INFO', 'web:38'],
      ['21:03:06', '21:03:06', 1, 'WARNING', 'query:40'],
      ['21:03:04', '21:03:04', 1, 'ERROR', 'query:12'],
    ]);
  });
});

describe('estimateExportBytes', () => {
  const event: ServerEvent = {
    id: 7,
    timestamp: '2027-01-02T16:27:18.014000+00:00',
    duration: 25.54,
    data: { app: 'Code', title: 'config.toml - thesis-tools - Code' },
  };
  it('an event takes what the server writes for it, indented four levels deep', () => {
    // As the server writes it in an export file, with the comma after it.
    const written = [
      '                {',
      '                    "timestamp": "2027-01-02T16:27:18.014000+00:00",',
      '                    "duration": 25.54,',
      '                    "data": {',
      '                        "app": "Code",',
      '                        "title": "config.toml - thesis-tools - Code"',
      '                    }',
      '                },',
      '',
    ].join('\n');
    expect(exportedEventBytes(event)).toBe(written.length);
    expect(exportedEventBytes({ ...event, data: { title: 'Café – ü' } })).toBe(
      exportedEventBytes({ ...event, data: { title: 'Cafe - u' } }) + 1 + 2 + 1,
    );
  });
  it('grows with the events the buckets hold', () => {
    const bucket = { id: 'b', type: 'currentwindow', client: 'c', hostname: 'h', created: '' };
    const one = estimateExportBytes([{ bucket, count: 1000, sample: [event] }]);
    const two = estimateExportBytes([{ bucket, count: 2000, sample: [event, event] }]);
    expect(two - one).toBe(1000 * exportedEventBytes(event));
    expect(estimateExportBytes([{ bucket, count: 0, sample: [] }])).toBeLessThan(1000);
  });
});

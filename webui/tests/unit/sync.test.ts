import { describe, expect, it } from 'vitest';
import type { BucketInfo } from '../../src/api';
import { partsActiveStatements, summaryQuery, type HostBuckets } from '../../src/query';
import { ALL_DEVICES, deviceChoices, hostNameOf, syncRows, type SyncStatus } from '../../src/sync';

const A = 'aaaaaaaa-0000-4000-8000-000000000001';
const B = 'bbbbbbbb-0000-4000-8000-000000000002';
const C = 'cccccccc-0000-4000-8000-000000000003';

function bucket(id: string, type: string, hostname: string, last: string): BucketInfo {
  return { id, type, hostname, client: 't', created: last, last_updated: last };
}

const status: SyncStatus = {
  enabled: true,
  folder: '/sync',
  interval: 60,
  device_id: A,
  hostname: 'desk',
  devices: [
    {
      device_id: C,
      hostname: 'laptop',
      newest: '2027-01-03T10:00:00+00:00',
      arrived: 'not a time',
      buckets: [
        { id: 'w_laptop@cccccccc', owner_id: 'w_laptop' },
        { id: 'a_laptop@cccccccc', owner_id: 'a_laptop' },
      ],
    },
    {
      device_id: B,
      hostname: 'laptop',
      newest: null,
      arrived: '2027-01-03T11:00:00Z',
      buckets: [
        { id: 'w_laptop', owner_id: 'w_laptop' },
        { id: 'a_laptop', owner_id: 'a_laptop' },
        { id: 'web_laptop', owner_id: 'web_laptop' },
      ],
    },
  ],
  problems: [
    { device_id: B, file: 'delta-3-3.hlsync', reason: 'truncated' },
    { device_id: 'dddddddd-0000-4000-8000-000000000004', file: 'x.hlsync', reason: 'version 9' },
  ],
};

describe('syncRows', () => {
  it('lists devices by host name then id, marks distinct bucket ids and names problems', () => {
    const rows = syncRows(status);
    expect(rows.devices.map((d) => [d.hostname, d.short])).toEqual([
      ['laptop', 'bbbbbbbb'],
      ['laptop', 'cccccccc'],
    ]);
    expect(rows.devices[1].buckets).toEqual([
      { id: 'a_laptop@cccccccc', ownerId: 'a_laptop', distinct: true },
      { id: 'w_laptop@cccccccc', ownerId: 'w_laptop', distinct: true },
    ]);
    expect(rows.devices[0].buckets.every((b) => !b.distinct)).toBe(true);
    // Times that are missing or do not parse are shown as unknown, never as 1970.
    expect(rows.devices[0].newest).toBeNull();
    expect(rows.devices[0].arrived?.toISOString()).toBe('2027-01-03T11:00:00.000Z');
    expect(rows.devices[1].arrived).toBeNull();
    expect(rows.problems.map((p) => [p.hostname, p.file, p.reason])).toEqual([
      ['laptop', 'delta-3-3.hlsync', 'truncated'],
      [null, 'x.hlsync', 'version 9'],
    ]);
  });

  it.each([
    ['off', { enabled: false }],
    ['on, nothing seen', { enabled: true, devices: [], problems: [] }],
  ])('has empty tables when %s', (_, s) => {
    expect(syncRows(s as SyncStatus)).toEqual({ devices: [], problems: [] });
  });
});

describe('deviceChoices', () => {
  const all: Record<string, BucketInfo> = Object.fromEntries(
    [
      bucket('w_desk', 'currentwindow', 'desk', '2027-01-03T09:00:00Z'),
      bucket('a_desk', 'afkstatus', 'desk', '2027-01-03T09:00:00Z'),
      bucket('w_laptop', 'currentwindow', 'laptop', '2027-01-03T12:00:00Z'),
      bucket('a_laptop', 'afkstatus', 'laptop', '2027-01-03T12:00:00Z'),
      bucket('web_laptop', 'web.tab.current', 'laptop', '2027-01-03T12:00:00Z'),
      bucket('w_laptop@cccccccc', 'currentwindow', 'laptop', '2027-01-03T08:00:00Z'),
      bucket('a_laptop@cccccccc', 'afkstatus', 'laptop', '2027-01-03T08:00:00Z'),
    ].map((b) => [b.id, b]),
  );

  it('gives each device its own buckets, ids for shared host names, and the sum first', () => {
    const choices = deviceChoices(all, status, A);
    expect(choices.map((c) => [c.key, c.deviceId])).toEqual([
      [ALL_DEVICES, null],
      ['desk', A],
      ['laptop · cccccccc', C],
      ['laptop · bbbbbbbb', B],
    ]);
    expect(choices[3].buckets).toEqual({
      host: 'laptop',
      window: ['w_laptop'],
      afk: ['a_laptop'],
      web: ['web_laptop'],
    });
    expect(choices[2].buckets.afk).toEqual(['a_laptop@cccccccc']);
    // The sum keeps every device as a part of its own.
    expect(choices[0].parts).toEqual(choices.slice(1).map((c) => c.buckets));
    expect(choices[0].buckets.window.sort()).toEqual(
      ['w_desk', 'w_laptop', 'w_laptop@cccccccc'].sort(),
    );
  });

  it('keeps hosts of this device as before when sync is off or unknown', () => {
    for (const sync of [null, { enabled: false }]) {
      const choices = deviceChoices(all, sync, A);
      // Without sync every bucket is this device's: grouped by host name, newest first.
      expect(choices.map((c) => c.key)).toEqual([ALL_DEVICES, 'laptop', 'desk']);
      expect(choices[1].buckets.window).toEqual(['w_laptop', 'w_laptop@cccccccc']);
    }
    const one = { w_desk: all.w_desk };
    expect(deviceChoices(one, null, A).map((c) => c.key)).toEqual(['desk']);
  });

  it.each([
    ['laptop · cccccccc', 'laptop'],
    [ALL_DEVICES, ''],
    ['desk', 'desk'],
    [null, ''],
  ])('names host %s as %s for the views that list by host name', (key, name) => {
    expect(hostNameOf(key)).toBe(name);
  });
});

describe('partsActiveStatements', () => {
  const p0: HostBuckets = { host: 'd', window: ['w0'], afk: ['a0'], web: ['web-chromium_d'] };
  const p1: HostBuckets = { host: 'l', window: ['w1'], afk: ['a1'], web: [] };

  it('cuts each part by its own away status before the parts are joined', () => {
    const s = partsActiveStatements([p0, p1], [], true);
    const end0 = s.indexOf('active_0 = active;');
    const end1 = s.indexOf('active_1 = active;');
    expect(end0).toBeGreaterThan(0);
    expect(end1).toBeGreaterThan(end0);
    const part0 = s.slice(0, end0).join('\n');
    const part1 = s.slice(end0 + 1, end1).join('\n');
    expect(part0).toContain('"a0"');
    expect(part0).not.toMatch(/"(w1|a1)"/);
    expect(part1).toContain('"a1"');
    expect(part1).not.toMatch(/"(w0|a0|web-chromium_d)"/);
    expect(s.slice(end1 + 1)).toEqual([
      'web_1 = [];',
      'active = concat(active_0, active_1);',
      'web = concat(web_0, web_1);',
    ]);
    expect(s).toContain('web_0 = web;');
  });

  it('is the single-host query for one part', () => {
    expect(summaryQuery(p0, [], 5, [p0])).toEqual(summaryQuery(p0, [], 5));
    expect(partsActiveStatements([p1], [], false).join('\n')).not.toContain('active_0');
  });
});

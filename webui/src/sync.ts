// Sync through a shared folder as the dashboard shows it: the server's answer of GET
// /api/0/sync read into rows for the Server view, and the devices whose buckets the Activity
// view offers (this one and every other device seen in the folder), each with its own buckets.

import type { BucketInfo } from './api';
import { hostsOf } from './hosts';
import type { HostBuckets } from './query';

export interface SyncBucket {
  /** The id under which the bucket is listed here. */
  id: string;
  /** The id the owning device gives it. */
  owner_id: string;
}

export interface SyncDevice {
  device_id: string;
  hostname: string;
  step?: number;
  newest?: string | null;
  arrived?: string | null;
  buckets: SyncBucket[];
}

export interface SyncProblem {
  device_id: string;
  file: string;
  reason: string;
}

export interface SyncStatus {
  enabled: boolean;
  folder?: string;
  interval?: number;
  device_id?: string;
  hostname?: string;
  step?: number;
  last_write?: string | null;
  last_error?: string | null;
  devices?: SyncDevice[];
  problems?: SyncProblem[];
}

/** The first eight characters of a device id, as the distinct bucket ids use them. */
export function shortId(deviceId: string): string {
  return deviceId.slice(0, 8);
}

export interface DeviceRow {
  hostname: string;
  deviceId: string;
  short: string;
  /** The device's buckets by the id they have here; `distinct` when that is not the owner's
   * id (another bucket here has the owner's id: the same host name as another device). */
  buckets: { id: string; ownerId: string; distinct: boolean }[];
  newest: Date | null;
  arrived: Date | null;
}

export interface ProblemRow {
  deviceId: string;
  /** The device's host name when it is among the devices seen, else null. */
  hostname: string | null;
  file: string;
  reason: string;
}

export interface SyncRows {
  devices: DeviceRow[];
  problems: ProblemRow[];
}

function when(iso: string | null | undefined): Date | null {
  if (!iso) return null;
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** The Server view's tables: every other device (by host name, then id) and every file that
 * could not be read (in the server's order). */
export function syncRows(status: SyncStatus): SyncRows {
  const devices = (status.devices ?? [])
    .map((d): DeviceRow => ({
      hostname: d.hostname,
      deviceId: d.device_id,
      short: shortId(d.device_id),
      buckets: [...d.buckets]
        .sort((a, b) => a.id.localeCompare(b.id))
        .map((b) => ({ id: b.id, ownerId: b.owner_id, distinct: b.id !== b.owner_id })),
      newest: when(d.newest),
      arrived: when(d.arrived),
    }))
    .sort((a, b) => a.hostname.localeCompare(b.hostname) || a.deviceId.localeCompare(b.deviceId));
  const names = new Map(devices.map((d) => [d.deviceId, d.hostname]));
  const problems = (status.problems ?? []).map((p) => ({
    deviceId: p.device_id,
    hostname: names.get(p.device_id) ?? null,
    file: p.file,
    reason: p.reason,
  }));
  return { devices, problems };
}

/** One choice of the Activity view's host list. */
export interface DeviceChoice {
  /** What the route's "host" names: the host name, with " · <short id>" when two choices of
   * different devices share it; ALL_DEVICES for the sum. */
  key: string;
  label: string;
  /** Whose buckets: a device id, or null for this device when the server did not say its id. */
  deviceId: string | null;
  /** The buckets read for the choice, all together (for the sum: every device's). */
  buckets: HostBuckets;
  /** Each part whose window events are cut by its own away status before they are added: the
   * choice itself, or every device's for the sum. */
  parts: HostBuckets[];
}

export const ALL_DEVICES = '*';

/** The host choices: this device's buckets and every other device's, each grouped by host
 * name as the Activity view reads them (a device normally has one host; imported buckets of
 * other hosts stay choices of their own), this device's first and otherwise most recently
 * active first. Another device's buckets are its `buckets[].id`; this device's are every bucket
 * not listed there. When there are two choices or more, "All devices" comes first. */
export function deviceChoices(
  all: Record<string, BucketInfo>,
  sync: SyncStatus | null,
  thisDeviceId: string | null,
): DeviceChoice[] {
  const foreign = new Set<string>();
  for (const d of sync?.devices ?? []) for (const b of d.buckets) foreign.add(b.id);
  const pick = (ids: Iterable<string>) => {
    const out: Record<string, BucketInfo> = {};
    for (const id of ids) if (all[id]) out[id] = all[id];
    return out;
  };
  const groups: { deviceId: string | null; hosts: HostBuckets[] }[] = [
    {
      deviceId: thisDeviceId,
      hosts: hostsOf(pick(Object.keys(all).filter((id) => !foreign.has(id)))),
    },
    ...(sync?.devices ?? []).map((d) => ({
      deviceId: d.device_id,
      hosts: hostsOf(pick(d.buckets.map((b) => b.id))),
    })),
  ];
  const devicesPerName = new Map<string, Set<string | null>>();
  for (const g of groups)
    for (const h of g.hosts) {
      if (!devicesPerName.has(h.host)) devicesPerName.set(h.host, new Set());
      devicesPerName.get(h.host)!.add(g.deviceId);
    }
  const choices: DeviceChoice[] = [];
  for (const g of groups)
    for (const h of g.hosts) {
      const shared = devicesPerName.get(h.host)!.size > 1 && g.deviceId !== null;
      const label = shared ? `${h.host} · ${shortId(g.deviceId!)}` : h.host;
      choices.push({ key: label, label, deviceId: g.deviceId, buckets: h, parts: [h] });
    }
  if (choices.length < 2) return choices;
  const parts = choices.map((c) => c.buckets);
  const every = (k: 'window' | 'afk' | 'web') => parts.flatMap((p) => p[k]);
  const sum: DeviceChoice = {
    key: ALL_DEVICES,
    label: 'All devices',
    deviceId: null,
    buckets: { host: 'All devices', window: every('window'), afk: every('afk'), web: every('web') },
    parts,
  };
  return [sum, ...choices];
}

/** The host name a route's "host" names for views that list buckets by host name alone (the
 * Timeline, the Categories preview): the choice's host name without its device id, "" (every
 * host) for "All devices". */
export function hostNameOf(key: string | null): string {
  if (!key || key === ALL_DEVICES) return '';
  const cut = key.lastIndexOf(' · ');
  return cut >= 0 ? key.slice(0, cut) : key;
}

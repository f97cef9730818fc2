// The Server view's "Sync": off, or the folder, this device, every other device seen in the
// folder with its buckets, and the files that could not be read, with why.

import { api } from '../../api';
import { formatAgo, formatServerTime } from '../../format';
import { syncRows, type SyncStatus } from '../../sync';
import { AsyncContent, Empty } from '../states';
import { useAsync } from '../useAsync';

const README = 'the README section “Several computers”';

export function SyncSection() {
  const sync = useAsync((s) => api.sync(s), []);
  return (
    <div class="panel" data-testid="sync">
      <div class="toolbar" style={{ marginBottom: '8px' }}>
        <h2 style={{ margin: 0 }}>Sync</h2>
        <span class="spacer" />
        <button type="button" onClick={sync.reload}>
          Refresh
        </button>
      </div>
      <AsyncContent state={sync} loading="Asking the server" errorTitle="Could not read sync">
        {(status) => (status.enabled ? <SyncOn status={status} /> : <SyncOff />)}
      </AsyncContent>
    </div>
  );
}

function SyncOff() {
  return (
    <p data-testid="sync-off">
      Sync is off. To see this computer&apos;s history on your other computers and theirs here, name
      a folder that a file-sync tool (Syncthing, Nextcloud, a network share) keeps in step:{' '}
      <code>sync_folder = &quot;/home/you/Sync/hourlight&quot;</code> under <code>[server]</code> in{' '}
      <code>hl-server.toml</code>, or start <code>hl-server --sync-folder PATH</code>; see {README}.
    </p>
  );
}

function When({ at, now }: { at: Date | null; now: Date }) {
  if (!at) return <span class="muted">—</span>;
  return <span title={formatServerTime(at.toISOString())}>{formatAgo(at, now)}</span>;
}

function SyncOn({ status }: { status: SyncStatus }) {
  const { devices, problems } = syncRows(status);
  const now = new Date();
  const lastWrite = status.last_write ? new Date(status.last_write) : null;
  return (
    <>
      <dl class="info" data-testid="sync-this">
        <dt>Folder</dt>
        <dd>
          <code data-testid="sync-folder">{status.folder}</code>
        </dd>
        <dt>This device</dt>
        <dd>
          <span data-testid="sync-hostname">{status.hostname}</span>{' '}
          <code data-testid="sync-device-id">{status.device_id}</code>
        </dd>
        <dt>Last write</dt>
        <dd data-testid="sync-last-write">
          {lastWrite ? (
            <>
              {formatServerTime(status.last_write)} (<When at={lastWrite} now={now} />)
            </>
          ) : (
            'not yet'
          )}
        </dd>
        <dt>Last error</dt>
        <dd data-testid="sync-last-error">
          {status.last_error ? <span class="error-text">{status.last_error}</span> : 'none'}
        </dd>
        <dt>Interval</dt>
        <dd data-testid="sync-interval">every {status.interval} s</dd>
      </dl>
      <h3>Other devices</h3>
      {devices.length === 0 ? (
        <Empty>
          No other device seen yet: once another computer writes into the folder and the file-sync
          tool brings its files here, it shows up within {status.interval} s.
        </Empty>
      ) : (
        <div class="table-wrap">
          <table class="data small" data-testid="sync-devices">
            <thead>
              <tr>
                <th>Host name</th>
                <th>Device id</th>
                <th>Buckets</th>
                <th>Newest data</th>
                <th>Arrived</th>
              </tr>
            </thead>
            <tbody>
              {devices.map((d) => (
                <tr key={d.deviceId} data-device-id={d.deviceId}>
                  <td>{d.hostname}</td>
                  <td>
                    <code title={d.deviceId}>{d.short}</code>
                  </td>
                  <td>
                    {d.buckets.length === 0 ? (
                      <span class="muted">none</span>
                    ) : (
                      <ul class="plain">
                        {d.buckets.map((b) => (
                          <li key={b.id} data-bucket={b.id} data-distinct={b.distinct}>
                            <code>{b.id}</code>
                            {b.distinct && (
                              <span class="muted">
                                {' '}
                                (distinct id: its own id <code>{b.ownerId}</code> is taken here,
                                e.g. by a device with the same host name)
                              </span>
                            )}
                          </li>
                        ))}
                      </ul>
                    )}
                  </td>
                  <td>
                    <When at={d.newest} now={now} />
                  </td>
                  <td>
                    <When at={d.arrived} now={now} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <h3>Files that could not be read</h3>
      {problems.length === 0 ? (
        <Empty>None: every file in the folder was read.</Empty>
      ) : (
        <div class="table-wrap">
          <table class="data small" data-testid="sync-problems">
            <thead>
              <tr>
                <th>Device</th>
                <th>File</th>
                <th>Why</th>
              </tr>
            </thead>
            <tbody>
              {problems.map((p) => (
                <tr key={`${p.deviceId}/${p.file}`}>
                  <td>
                    {p.hostname ?? ''} <code title={p.deviceId}>{p.deviceId.slice(0, 8)}</code>
                  </td>
                  <td>
                    <code>{p.file}</code>
                  </td>
                  <td>{p.reason}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </>
  );
}

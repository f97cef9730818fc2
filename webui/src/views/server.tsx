// Server: what the server says about itself, the dashboard's settings (kept on the server), and
// the server log, newest first, with repeated lines shown once and a filter by level.

import { useMemo, useState } from 'preact/hooks';
import { api } from '../api';
import { SyncSection } from '../components/server/sync_section';
import { AsyncContent, Empty } from '../components/states';
import { useAsync } from '../components/useAsync';
import { groupLogLines, readLogEntry } from '../log_entry';
import { settingsStore, updateSettings, type ThemeChoice } from '../settings';
import { useStore } from '../store';
import { formatCount } from '../format';

const LEVELS = ['DEBUG', 'INFO', 'WARNING', 'ERROR', 'CRITICAL'];

export function ServerView() {
  const info = useAsync((s) => api.info(s), []);
  const settings = useStore(settingsStore);
  return (
    <section>
      <h1>Server</h1>
      <div class="grid">
        <div class="panel span-6">
          <h2>This server</h2>
          <AsyncContent state={info} loading="Asking the server">
            {(data) => (
              <dl class="info" data-testid="server-info">
                <dt>Version</dt>
                <dd data-testid="server-version">{data.version}</dd>
                <dt>Host name</dt>
                <dd data-testid="server-hostname">{data.hostname}</dd>
                <dt>Device id</dt>
                <dd data-testid="server-device-id">
                  <code>{data.device_id}</code>
                </dd>
                <dt>Mode</dt>
                <dd>{data.testing ? 'testing' : 'normal'}</dd>
                <dt>API</dt>
                <dd>
                  <a href="/api/">interface description</a>
                </dd>
              </dl>
            )}
          </AsyncContent>
        </div>
        <div class="panel span-6">
          <h2>Settings</h2>
          <dl class="info">
            <dt>
              <label for="set-theme">Theme</label>
            </dt>
            <dd>
              <select
                id="set-theme"
                value={settings.theme}
                onChange={(e) =>
                  updateSettings({ theme: (e.target as HTMLSelectElement).value as ThemeChoice })
                }
              >
                <option value="system">Same as the system</option>
                <option value="light">Light</option>
                <option value="dark">Dark</option>
              </select>
            </dd>
            <dt>
              <label for="set-daystart">A day starts at</label>
            </dt>
            <dd>
              <select
                id="set-daystart"
                value={settings.dayStartHour}
                onChange={(e) =>
                  updateSettings({ dayStartHour: Number((e.target as HTMLSelectElement).value) })
                }
              >
                {Array.from({ length: 24 }, (_, h) => (
                  <option value={h} key={h}>
                    {String(h).padStart(2, '0')}:00
                  </option>
                ))}
              </select>
            </dd>
            <dt>
              <label for="set-weekstart">Weeks start on</label>
            </dt>
            <dd>
              <select
                id="set-weekstart"
                value={settings.weekStart}
                onChange={(e) =>
                  updateSettings({ weekStart: Number((e.target as HTMLSelectElement).value) })
                }
              >
                <option value={1}>Monday</option>
                <option value={0}>Sunday</option>
              </select>
            </dd>
            <dt>
              <label for="set-top">Entries in top lists</label>
            </dt>
            <dd>
              <input
                id="set-top"
                type="number"
                min={3}
                max={50}
                value={settings.topCount}
                onChange={(e) =>
                  updateSettings({ topCount: Number((e.target as HTMLInputElement).value) })
                }
                style={{ width: '6em' }}
              />
            </dd>
          </dl>
          <p class="muted small" data-testid="settings-note">
            Settings are kept on the server, so every browser you open the dashboard in uses the
            same ones.
          </p>
        </div>
      </div>
      <SyncSection />
      <ServerLog />
    </section>
  );
}

function ServerLog() {
  const log = useAsync((s) => api.log(s), []);
  const [minLevel, setMinLevel] = useState('DEBUG');
  const [search, setSearch] = useState('');
  const [shown, setShown] = useState(200);
  const lines = useMemo(
    () => (Array.isArray(log.data) ? log.data.map(readLogEntry) : []),
    [log.data],
  );
  const perLevel = useMemo(() => {
    const n = new Map<string, number>();
    for (const l of lines) n.set(l.level.toUpperCase(), (n.get(l.level.toUpperCase()) ?? 0) + 1);
    return n;
  }, [lines]);
  const filtered = useMemo(() => {
    const min = LEVELS.indexOf(minLevel);
    const q = search.toLowerCase();
    return groupLogLines(
      lines.filter((l) => {
        const lv = LEVELS.indexOf(l.level.toUpperCase());
        if (lv >= 0 && lv < min) return false;
        return !q || l.message.toLowerCase().includes(q) || l.logger.toLowerCase().includes(q);
      }),
    );
  }, [lines, minLevel, search]);

  return (
    <div class="panel">
      <div class="toolbar" style={{ marginBottom: '8px' }}>
        <h2 style={{ margin: 0 }}>Log</h2>
        <span class="muted small">newest first; lines said again are shown once</span>
        <span class="spacer" />
        <label class="field small">
          Level
          <select
            value={minLevel}
            data-testid="log-level"
            onChange={(e) => setMinLevel((e.target as HTMLSelectElement).value)}
          >
            {LEVELS.map((l, i) => {
              const n = LEVELS.slice(i).reduce((s, x) => s + (perLevel.get(x) ?? 0), 0);
              return (
                <option key={l} value={l}>
                  {i === 0 ? `all (${formatCount(n)})` : `${l} and above (${formatCount(n)})`}
                </option>
              );
            })}
          </select>
        </label>
        <input
          type="search"
          placeholder="Search the log"
          aria-label="Search the log"
          value={search}
          onInput={(e) => setSearch((e.target as HTMLInputElement).value)}
        />
        <button type="button" onClick={log.reload}>
          Refresh
        </button>
      </div>
      <AsyncContent
        state={log}
        loading="Reading the log"
        errorTitle="Could not read the log"
        empty={() =>
          filtered.length === 0 && (
            <Empty>{lines.length === 0 ? 'The log is empty.' : 'No entry matches.'}</Empty>
          )
        }
      >
        {() => (
          <div class="table-wrap">
            <table class="data small" data-testid="log-table">
              <thead>
                <tr>
                  <th>Time</th>
                  <th class="num">Times</th>
                  <th>Level</th>
                  <th>Logger</th>
                  <th>Message</th>
                </tr>
              </thead>
              <tbody>
                {filtered.slice(0, shown).map((l, i) => (
                  <tr key={i} data-count={l.count} data-level={l.level.toUpperCase()}>
                    <td
                      style={{ whiteSpace: 'nowrap' }}
                      title={l.count > 1 ? `first at ${l.firstTime}, last at ${l.time}` : undefined}
                    >
                      {l.time}
                    </td>
                    <td class="num">{l.count > 1 ? `×${formatCount(l.count)}` : ''}</td>
                    <td class={`log-level-${l.level.toUpperCase()}`}>{l.level}</td>
                    <td>{l.logger}</td>
                    <td class="data-cell" style={{ whiteSpace: 'pre-wrap' }}>
                      {l.message}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            {filtered.length > shown && (
              <button
                type="button"
                onClick={() => setShown(shown + 500)}
                style={{ marginTop: '8px' }}
              >
                Show more ({formatCount(filtered.length - shown)} older)
              </button>
            )}
          </div>
        )}
      </AsyncContent>
    </div>
  );
}

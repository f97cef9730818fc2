// Timeline: one lane per bucket over a day or a week, for one host or all. The events of every
// bucket in the period are read at once; the chart (components/timeline_chart.tsx) draws them.

import { useMemo } from 'preact/hooks';
import { api } from '../api';
import { loadChartLib } from '../components/chart';
import { PeriodNav } from '../components/period_nav';
import { AsyncContent } from '../components/states';
import { TimelineChart } from '../components/timeline_chart';
import { useAsync } from '../components/useAsync';
import { Welcome } from '../components/welcome';
import { isoLocal, logicalDate, parseDateKey, periodOf, type PeriodKind } from '../dates';
import { localDateKey } from '../format';
import { laneOrder } from '../lanes';
import { navigate } from '../route';
import { settingsStore } from '../settings';
import { useStore } from '../store';

const KINDS: readonly PeriodKind[] = ['day', 'week'];

export function TimelineView({ params }: { params: URLSearchParams }) {
  const settings = useStore(settingsStore);
  const kind = (KINDS as readonly string[]).includes(params.get('kind') ?? '')
    ? (params.get('kind') as PeriodKind)
    : 'day';
  const date = parseDateKey(params.get('date')) ?? logicalDate(new Date(), settings.dayStartHour);
  const period = periodOf(kind, date, settings);
  const host = params.get('host') ?? '';
  const go = (p: Partial<{ kind: string; date: string; host: string }>) =>
    navigate('timeline', { kind, date: localDateKey(period.date), host, ...p });

  const data = useAsync(
    async (signal) => {
      const buckets = await api.buckets(signal);
      const list = laneOrder(Object.values(buckets));
      const start = isoLocal(period.start);
      const end = isoLocal(period.end);
      const lanes = Promise.all(
        list.map(async (bucket) => ({
          bucket,
          events: await api.events(bucket.id, { start, end, limit: -1 }, signal),
        })),
      );
      // The chart library loads while the server reads the events.
      if (list.length > 0) loadChartLib('timeline').catch(() => {});
      return lanes;
    },
    [period.start.getTime(), period.end.getTime()],
  );

  const shownLanes = useMemo(
    () => (data.data ?? []).filter((l) => !host || (l.bucket.hostname || '') === host),
    [data.data, host],
  );
  const hosts = useMemo(
    () => [...new Set((data.data ?? []).map((l) => l.bucket.hostname || ''))].sort(),
    [data.data],
  );

  return (
    <section>
      <div class="toolbar">
        <h1 style={{ margin: 0 }}>Timeline</h1>
        {hosts.length > 1 && (
          <label class="field">
            Host
            <select
              value={host}
              onChange={(e) => go({ host: (e.target as HTMLSelectElement).value })}
            >
              <option value="">All hosts</option>
              {hosts.map((h) => (
                <option value={h} key={h}>
                  {h || '(none)'}
                </option>
              ))}
            </select>
          </label>
        )}
        <span class="spacer" />
        <PeriodNav period={period} options={settings} kinds={KINDS} onGo={go} />
      </div>
      <AsyncContent
        state={data}
        loading="Loading events"
        errorTitle="Could not load the timeline"
        empty={(lanes) => lanes.length === 0 && <Welcome />}
      >
        {() => <TimelineChart lanes={shownLanes} period={period} />}
      </AsyncContent>
    </section>
  );
}

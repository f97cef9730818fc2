// Timeline: one lane per bucket over a day or a week, for one host or all. The events in the
// period of every bucket shown (those of the host, when one is chosen) are read at once; the
// chart (components/timeline_chart.tsx) draws them.
// While the next period loads, the last one stays on screen, dimmed.

import { useEffect } from 'preact/hooks';
import { api } from '../api';
import { loadChartLib } from '../components/chart';
import { PeriodNav } from '../components/period_nav';
import { AsyncContent } from '../components/states';
import { TimelineChart } from '../components/timeline_chart';
import { useAsync } from '../components/useAsync';
import { Welcome } from '../components/welcome';
import { isoLocal, periodOf, type PeriodKind } from '../dates';
import { laneOrder } from '../lanes';
import { markOnce } from '../marks';
import { changePlace, placeOf, placeParams, rememberPlace, type PlaceChange } from '../place';
import { navigate } from '../route';
import { settingsStore } from '../settings';
import { useStore } from '../store';
import { hostNameOf } from '../sync';

const KINDS: readonly PeriodKind[] = ['day', 'week'];

export function TimelineView({ params }: { params: URLSearchParams }) {
  const settings = useStore(settingsStore);
  useEffect(() => rememberPlace(params, ['host', 'kind', 'date']), [params]);
  const place = placeOf(params, settings, KINDS);
  const period = periodOf(place.kind, place.day, settings);
  const host = hostNameOf(params.get('host'));
  const go = (change: PlaceChange) =>
    navigate('timeline', placeParams(host, changePlace(place, change)));

  const data = useAsync(
    async (signal) => {
      const buckets = await api.buckets(signal);
      const all = laneOrder(Object.values(buckets));
      const list = all.filter((b) => !host || (b.hostname || '') === host);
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
      const read = await lanes;
      markOnce('hl:timeline-events-read');
      const hosts = [...new Set(all.map((b) => b.hostname || ''))].sort();
      return { period, lanes: read, hosts, any: all.length > 0 };
    },
    [period.start.getTime(), period.end.getTime(), host],
  );
  const hosts = data.data?.hosts ?? [];

  return (
    <section>
      <div class="toolbar">
        <h1 style={{ margin: 0 }}>Timeline</h1>
        {hosts.length > 1 && (
          <label class="field">
            Host
            <select
              value={host}
              onChange={(e) =>
                navigate('timeline', placeParams((e.target as HTMLSelectElement).value, place))
              }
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
        <PeriodNav period={period} day={place.day} options={settings} kinds={KINDS} onGo={go} />
      </div>
      <AsyncContent
        state={data}
        loading="Loading events"
        errorTitle="Could not load the timeline"
        empty={(d) => !d.any && <Welcome />}
      >
        {(d) => <TimelineChart lanes={d.lanes} period={d.period} />}
      </AsyncContent>
    </section>
  );
}

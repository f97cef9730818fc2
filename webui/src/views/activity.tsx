// Activity: where the time of a day, week or month went on one host. Every figure is the
// answer of a query: one over the whole period (totals, top lists, categories) and one with a
// period per hour (of a day) or per day (of a week or month) for the breakdown chart.

import { useCallback, useEffect, useMemo, useRef } from 'preact/hooks';
import { api, type BucketInfo, type ServerEvent } from '../api';
import { categoryName, rulesStore, topCategory } from '../categories';
import { colorFor } from '../colors';
import { Chart, loadChartLib, type ChartColors } from '../components/chart';
import { PeriodNav } from '../components/period_nav';
import { Empty, ErrorBox, Loading } from '../components/states';
import { TopList, type TopItem } from '../components/toplist';
import { useAsync } from '../components/useAsync';
import { Welcome } from '../components/welcome';
import {
  containsNow,
  logicalDate,
  parseDateKey,
  periodOf,
  periodText,
  PERIOD_KINDS,
  shiftPeriod,
  subPeriods,
  type Period,
  type PeriodKind,
  type SubPeriod,
} from '../dates';
import { formatDuration, formatDurationShort, formatShare, localDateKey } from '../format';
import { hostsOf } from '../hosts';
import { escapeHtml } from '../html';
import { markOnce } from '../marks';
import { breakdownQuery, summaryQuery, type CategoryRule, type HostBuckets } from '../query';
import { navigate } from '../route';
import { settingsStore, type Settings } from '../settings';
import { useStore } from '../store';

interface Summary {
  duration: number;
  apps: ServerEvent[];
  titles: ServerEvent[];
  categories: ServerEvent[];
  domains: ServerEvent[];
  web_duration: number;
}

interface Breakdown {
  duration: number;
  categories: ServerEvent[];
}

declare global {
  interface Window {
    /** The queries behind the Activity view on screen, for the benchmark and for debugging. */
    __hlActivity?: {
      summary: { query: string[]; timeperiods: string[] };
      breakdown: { query: string[]; timeperiods: string[] };
    };
  }
}

export function ActivityView({ params }: { params: URLSearchParams }) {
  const settings = useStore(settingsStore);
  const rules = useStore(rulesStore);
  const buckets = useAsync((s) => api.buckets(s), []);

  if (buckets.status === 'loading' && !buckets.data) return <Loading what="Loading buckets" />;
  if (buckets.status === 'error')
    return (
      <ErrorBox error={buckets.error} retry={buckets.reload} title="Could not list the buckets" />
    );
  const all = buckets.data as Record<string, BucketInfo>;
  if (Object.keys(all).length === 0) return <Welcome />;

  const hosts = hostsOf(all);
  if (hosts.length === 0) {
    return (
      <section class="panel welcome">
        <h1>No window activity yet</h1>
        <p>
          The server has {Object.keys(all).length} bucket(s), but none of type{' '}
          <code>currentwindow</code>, which the Activity view summarises. The{' '}
          <a href="#/timeline">Timeline</a> shows every bucket&apos;s events, and{' '}
          <a href="#/buckets">Buckets</a> lists them.
        </p>
      </section>
    );
  }
  const host = hosts.find((h) => h.host === params.get('host')) ?? hosts[0];
  const kind = (PERIOD_KINDS as readonly string[]).includes(params.get('kind') ?? '')
    ? (params.get('kind') as PeriodKind)
    : 'day';
  const date = parseDateKey(params.get('date')) ?? logicalDate(new Date(), settings.dayStartHour);
  const period = periodOf(kind, date, settings);
  const go = (p: Partial<{ host: string; kind: string; date: string }>) =>
    navigate('activity', { host: host.host, kind, date: localDateKey(period.date), ...p });

  return (
    <section>
      <div class="toolbar">
        <h1 style={{ margin: 0 }}>Activity</h1>
        {hosts.length > 1 ? (
          <label class="field">
            Host
            <select
              value={host.host}
              onChange={(e) => go({ host: (e.target as HTMLSelectElement).value })}
            >
              {hosts.map((h) => (
                <option value={h.host} key={h.host}>
                  {h.host}
                </option>
              ))}
            </select>
          </label>
        ) : (
          <span class="muted">on {host.host}</span>
        )}
        <span class="spacer" />
        <PeriodNav
          period={period}
          onKind={(k) => go({ kind: k })}
          onShift={(n) => go({ date: localDateKey(shiftPeriod(period, n, settings).date) })}
          onDate={(d) => go({ date: d })}
          onToday={() => go({ date: localDateKey(logicalDate(new Date(), settings.dayStartHour)) })}
        />
      </div>
      <ActivityData
        host={host}
        period={period}
        rules={rules}
        settings={settings}
        key={`${host.host}|${periodText(period)}`}
      />
    </section>
  );
}

function ActivityData({
  host,
  period,
  rules,
  settings,
}: {
  host: HostBuckets;
  period: Period;
  rules: CategoryRule[];
  settings: Settings;
}) {
  const subs = useMemo(() => subPeriods(period, settings), [period, settings]);
  const queries = useMemo(() => {
    const summary = {
      query: summaryQuery(host, rules, settings.topCount),
      timeperiods: [periodText(period)],
    };
    const breakdown = { query: breakdownQuery(host, rules), timeperiods: subs.map(periodText) };
    return { summary, breakdown };
  }, [host, rules, settings.topCount, period, subs]);

  const result = useAsync(
    async (signal) => {
      window.__hlActivity = queries;
      const answers = Promise.all([
        api.query(queries.summary.query, queries.summary.timeperiods, 'activity-summary', signal),
        api.query(
          queries.breakdown.query,
          queries.breakdown.timeperiods,
          'activity-breakdown',
          signal,
        ),
      ]);
      // The requests are on their way: the chart library loads while the server works. A
      // failed load shows in place of the charts.
      markOnce('hl:activity-queries-sent');
      loadChartLib().catch(() => {});
      const [summary, breakdown] = await answers;
      markOnce('hl:activity-answered');
      return { summary: summary[0] as Summary, breakdown: breakdown as Breakdown[] };
    },
    [queries],
  );

  const rootRef = useRef<HTMLDivElement>(null);
  // Both charts drawn (each tells once per drawing): the view is complete.
  const drawn = useRef(new Set<string>());
  const onChartDrawn = useCallback((chart: 'breakdown' | 'category') => {
    drawn.current.add(chart);
    if (drawn.current.size === 2 && rootRef.current && rootRef.current.dataset.state !== 'drawn') {
      rootRef.current.dataset.state = 'drawn';
      markOnce('hl:activity-drawn');
    }
  }, []);
  const onBreakdownDrawn = useCallback(() => onChartDrawn('breakdown'), [onChartDrawn]);
  const onCategoryDrawn = useCallback(() => onChartDrawn('category'), [onChartDrawn]);

  // A period that holds the present moment is read again every minute; the figures on screen
  // stay until the new ones arrive.
  const live = containsNow(period, new Date());
  const reload = result.reload;
  useEffect(() => {
    if (!live) return;
    const timer = setInterval(reload, 60_000);
    return () => clearInterval(timer);
  }, [live, reload]);

  if (!result.data) {
    if (result.status === 'error')
      return (
        <ErrorBox error={result.error} retry={result.reload} title="The activity query failed" />
      );
    return <Loading what="Asking the server" />;
  }
  const { summary, breakdown } = result.data;
  const empty = summary.duration <= 0;

  return (
    <div ref={rootRef} data-testid="activity" data-state={empty ? 'drawn' : 'loaded'}>
      {result.status === 'error' && (
        <ErrorBox
          error={result.error}
          retry={result.reload}
          title="Updating the figures failed; these are from the last answer"
        />
      )}
      <div class="grid">
        <Stat
          label="Active time"
          seconds={summary.duration}
          testId="active-time"
          sub={host.afk.length ? 'at the computer' : 'no away-status bucket: all window time'}
        />
        <Stat
          label="Top application"
          text={summary.apps[0] ? String(summary.apps[0].data.app ?? '') : '—'}
          sub={
            summary.apps[0]
              ? `${formatDuration(summary.apps[0].duration)} · ${formatShare(summary.apps[0].duration, summary.duration)}`
              : ''
          }
        />
        <Stat
          label="Top category"
          text={summary.categories[0] ? categoryName(summary.categories[0].data.$category) : '—'}
          sub={
            summary.categories[0]
              ? `${formatDuration(summary.categories[0].duration)} · ${formatShare(summary.categories[0].duration, summary.duration)}`
              : ''
          }
        />
        <Stat
          label="Browser time"
          seconds={summary.web_duration}
          testId="web-time"
          sub={host.web.length ? 'in the active tab' : 'no browser bucket'}
        />
      </div>
      {empty ? (
        <div class="panel">
          <Empty>
            Nothing recorded on <strong>{host.host}</strong> in this {period.kind}. Try an earlier{' '}
            {period.kind}, or see the <a href="#/timeline">Timeline</a>.
          </Empty>
        </div>
      ) : (
        <>
          <div class="grid">
            <div class="panel span-7">
              <h2>{period.kind === 'day' ? 'Hour by hour' : 'Day by day'}</h2>
              <BreakdownChart subs={subs} breakdown={breakdown} onDrawn={onBreakdownDrawn} />
            </div>
            <div class="panel span-5">
              <h2>Time per category</h2>
              <CategoryChart
                categories={summary.categories}
                total={summary.duration}
                onDrawn={onCategoryDrawn}
              />
            </div>
          </div>
          <div class="grid">
            <div class="panel span-4">
              <h2>Top applications</h2>
              <TopList
                testId="top-apps"
                empty="No applications."
                items={summary.apps.map((e) => ({
                  name: String(e.data.app ?? ''),
                  seconds: e.duration,
                }))}
              />
            </div>
            <div class="panel span-4">
              <h2>Top window titles</h2>
              <TopList
                testId="top-titles"
                empty="No window titles."
                items={summary.titles.map((e) => ({
                  name: String(e.data.title ?? ''),
                  detail: String(e.data.app ?? ''),
                  seconds: e.duration,
                }))}
              />
            </div>
            <div class="panel span-4">
              <h2>Top browser domains</h2>
              <TopList
                testId="top-domains"
                empty={
                  host.web.length
                    ? 'No browsing in this period.'
                    : 'No browser bucket on this host.'
                }
                items={summary.domains.map((e) => ({
                  name: String(e.data.$domain ?? ''),
                  seconds: e.duration,
                }))}
              />
            </div>
          </div>
        </>
      )}
      <details class="small">
        <summary class="muted">Queries behind this view</summary>
        <p class="muted">
          Summary, for {queries.summary.timeperiods[0]}:{' '}
          <a
            href={`#/query?q=${encodeURIComponent(queries.summary.query.join('\n'))}&p=${encodeURIComponent(queries.summary.timeperiods.join('\n'))}`}
          >
            open in Query
          </a>
        </p>
        <pre data-testid="summary-query">{queries.summary.query.join('\n')}</pre>
        <p class="muted">
          Breakdown, once for each of {queries.breakdown.timeperiods.length} periods:
        </p>
        <pre>{queries.breakdown.query.join('\n')}</pre>
      </details>
    </div>
  );
}

function Stat({
  label,
  seconds,
  text,
  sub,
  testId,
}: {
  label: string;
  seconds?: number;
  text?: string;
  sub?: string;
  testId?: string;
}) {
  return (
    <div class="panel span-3 stat">
      <span class="label">{label}</span>
      <span
        class={seconds !== undefined ? 'value' : 'value text'}
        data-testid={testId}
        data-seconds={seconds}
        title={text}
      >
        {seconds !== undefined ? formatDuration(seconds) : text}
      </span>
      {sub && <span class="sub">{sub}</span>}
    </div>
  );
}

/** A step for a time axis that gives about four lines at whole minutes or hours. */
export function niceStep(maxSeconds: number): number {
  const steps = [60, 120, 300, 600, 900, 1200, 1800, 3600, 7200, 10800, 14400, 21600, 43200, 86400];
  return steps.find((s) => maxSeconds / s <= 5) ?? 86400 * Math.ceil(maxSeconds / 86400 / 5);
}

function sumByTop(events: ServerEvent[]): Map<string, number> {
  const m = new Map<string, number>();
  for (const e of events) {
    const k = topCategory(e.data.$category);
    m.set(k, (m.get(k) ?? 0) + e.duration);
  }
  return m;
}

function BreakdownChart({
  subs,
  breakdown,
  onDrawn,
}: {
  subs: SubPeriod[];
  breakdown: Breakdown[];
  onDrawn: () => void;
}) {
  const perSub = useMemo(() => breakdown.map((b) => sumByTop(b.categories)), [breakdown]);
  const tops = useMemo(() => {
    const total = new Map<string, number>();
    perSub.forEach((m) => m.forEach((v, k) => total.set(k, (total.get(k) ?? 0) + v)));
    return [...total.entries()].sort((a, b) => b[1] - a[1]).map(([k]) => k);
  }, [perSub]);
  const maxStack = useMemo(
    () => Math.max(0, ...perSub.map((m) => [...m.values()].reduce((a, b) => a + b, 0))),
    [perSub],
  );
  const option = useCallback(
    (c: ChartColors) => ({
      grid: { left: 8, right: 8, top: 30, bottom: 4, containLabel: true },
      legend: { top: 0, type: 'scroll', textStyle: { color: c.muted } },
      tooltip: {
        trigger: 'axis',
        axisPointer: { type: 'shadow' },
        backgroundColor: c.tooltipBg,
        textStyle: { color: c.text },
        formatter: (
          items: { dataIndex: number; seriesName: string; value: number; color: string }[],
        ) => {
          if (!items.length) return '';
          const i = items[0].dataIndex;
          const rows = items
            .filter((it) => it.value > 0)
            .sort((a, b) => b.value - a.value)
            .map(
              (it) =>
                `<span class="swatch" style="background:${it.color}"></span>${escapeHtml(it.seriesName)}: <b>${formatDuration(it.value)}</b>`,
            );
          return `<b>${escapeHtml(subs[i].label)}</b> · ${formatDuration(breakdown[i]?.duration ?? 0)}<br>${rows.join('<br>')}`;
        },
      },
      xAxis: {
        type: 'category',
        data: subs.map((s) => s.label),
        axisLine: { lineStyle: { color: c.axis } },
        axisLabel: { color: c.muted },
      },
      yAxis: {
        type: 'value',
        interval: niceStep(maxStack),
        axisLabel: { color: c.muted, formatter: (v: number) => formatDurationShort(v) },
        splitLine: { lineStyle: { color: c.split } },
      },
      series: tops.map((name) => ({
        name,
        type: 'bar',
        stack: 'time',
        itemStyle: { color: colorFor(name) },
        data: perSub.map((m) => Math.round((m.get(name) ?? 0) * 1000) / 1000),
      })),
    }),
    [subs, perSub, tops, breakdown, maxStack],
  );
  return (
    <>
      <Chart
        option={option}
        height={280}
        label="Active time per part of the period, by category"
        onDrawn={onDrawn}
        testId="breakdown-chart"
        names={tops}
      />
      <details class="data-table">
        <summary>Show as table</summary>
        <div class="table-wrap">
          <table class="data" data-testid="breakdown-table">
            <thead>
              <tr>
                <th>Part</th>
                <th class="num">Active</th>
              </tr>
            </thead>
            <tbody>
              {subs.map((s, i) => (
                <tr key={i} data-seconds={breakdown[i]?.duration ?? 0}>
                  <td>{s.label}</td>
                  <td class="num">{formatDuration(breakdown[i]?.duration ?? 0)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </details>
    </>
  );
}

function CategoryChart({
  categories,
  total,
  onDrawn,
}: {
  categories: ServerEvent[];
  total: number;
  onDrawn: () => void;
}) {
  const shown = useMemo(() => categories.slice(0, 12), [categories]);
  const option = useCallback(
    (c: ChartColors) => ({
      grid: { left: 8, right: 60, top: 4, bottom: 4, containLabel: true },
      tooltip: {
        trigger: 'item',
        backgroundColor: c.tooltipBg,
        textStyle: { color: c.text },
        formatter: (p: { dataIndex: number }) => {
          const e = shown[p.dataIndex];
          return `${escapeHtml(categoryName(e.data.$category))}<br><b>${formatDuration(e.duration)}</b> · ${formatShare(e.duration, total)}`;
        },
      },
      xAxis: { type: 'value', show: false },
      yAxis: {
        type: 'category',
        inverse: true,
        data: shown.map((e) => categoryName(e.data.$category)),
        axisLabel: { color: c.text, width: 150, overflow: 'truncate' },
        axisLine: { lineStyle: { color: c.axis } },
        axisTick: { show: false },
      },
      series: [
        {
          type: 'bar',
          data: shown.map((e) => ({
            value: e.duration,
            itemStyle: { color: colorFor(topCategory(e.data.$category)) },
          })),
          label: {
            show: true,
            position: 'right',
            color: c.muted,
            formatter: (p: { value: number }) => formatDuration(p.value),
          },
          barMaxWidth: 22,
        },
      ],
    }),
    [shown, total],
  );
  return (
    <>
      <Chart
        option={option}
        height={Math.max(120, shown.length * 30 + 10)}
        label="Active time per category"
        onDrawn={onDrawn}
        testId="category-chart"
        names={shown.map((e) => categoryName(e.data.$category))}
      />
      <details class="data-table">
        <summary>Show as table</summary>
        <table class="data" data-testid="category-table">
          <thead>
            <tr>
              <th>Category</th>
              <th class="num">Time</th>
              <th class="num">Share</th>
            </tr>
          </thead>
          <tbody>
            {categories.map((e, i) => (
              <tr key={i} data-name={categoryName(e.data.$category)} data-seconds={e.duration}>
                <td>
                  <span
                    class="swatch"
                    style={{ background: colorFor(topCategory(e.data.$category)) }}
                  />
                  {categoryName(e.data.$category)}
                </td>
                <td class="num">{formatDuration(e.duration)}</td>
                <td class="num">{formatShare(e.duration, total)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </details>
    </>
  );
}

export type { TopItem };

// Timeline: one lane per bucket over a day or a week, time away from the computer shaded
// across the lanes of its host. The mouse wheel zooms, dragging pans; the buttons do the same
// from the keyboard. Hovering an event shows its data and times.

import { useCallback, useMemo, useRef } from 'preact/hooks';
import { api, type BucketInfo, type ServerEvent } from '../api';
import { colorFor } from '../colors';
import { Chart, loadChartLib, type ChartColors, type ChartInstance } from '../components/chart';
import { PeriodNav } from '../components/period_nav';
import { Empty, ErrorBox, Loading } from '../components/states';
import { useAsync } from '../components/useAsync';
import { Welcome } from '../components/welcome';
import {
  isoLocal,
  logicalDate,
  parseDateKey,
  periodOf,
  shiftPeriod,
  type Period,
  type PeriodKind,
} from '../dates';
import { formatClock, formatDateTime, formatDuration, localDateKey } from '../format';
import { clipRect } from '../geometry';
import { AFK_TYPE, isWebType, WINDOW_TYPE } from '../hosts';
import { escapeHtml } from '../html';
import { navigate } from '../route';
import { settingsStore } from '../settings';
import { useStore } from '../store';

const KINDS: readonly PeriodKind[] = ['day', 'week'];

function typeRank(type: string): number {
  if (type === WINDOW_TYPE) return 0;
  if (type === AFK_TYPE) return 1;
  if (isWebType(type)) return 2;
  return 3;
}

/** Lanes in a stable order: by host, then window, away status, browser, the rest. */
export function laneOrder(buckets: BucketInfo[]): BucketInfo[] {
  return [...buckets].sort(
    (a, b) =>
      (a.hostname || '').localeCompare(b.hostname || '') ||
      typeRank(a.type) - typeRank(b.type) ||
      a.id.localeCompare(b.id),
  );
}

/** The value that names an event in the timeline (and picks its colour). */
export function eventLabel(type: string, data: Record<string, unknown>): string {
  if (type === AFK_TYPE) return String(data.status ?? '');
  if (typeof data.app === 'string') return data.app;
  if (typeof data.url === 'string') {
    try {
      return new URL(data.url).hostname || data.url;
    } catch {
      return data.url;
    }
  }
  if (typeof data.title === 'string') return data.title;
  const first = Object.values(data).find((v) => typeof v === 'string');
  return first === undefined ? '' : String(first);
}

function eventColor(type: string, label: string): string {
  if (type === AFK_TYPE)
    return label === 'afk' ? '#9aa3b2' : label === 'not-afk' ? '#59a14f' : colorFor(label);
  return colorFor(label);
}

interface Lane {
  bucket: BucketInfo;
  events: ServerEvent[];
}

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
        <PeriodNav
          period={period}
          kinds={KINDS}
          onKind={(k) => go({ kind: k })}
          onShift={(n) => go({ date: localDateKey(shiftPeriod(period, n, settings).date) })}
          onDate={(d) => go({ date: d })}
          onToday={() => go({ date: localDateKey(logicalDate(new Date(), settings.dayStartHour)) })}
        />
      </div>
      {data.status === 'loading' && !data.data && <Loading what="Loading events" />}
      {data.status === 'error' && (
        <ErrorBox error={data.error} retry={data.reload} title="Could not load the timeline" />
      )}
      {data.data && data.data.length === 0 && <Welcome />}
      {data.data && data.data.length > 0 && <TimelineChart lanes={shownLanes} period={period} />}
    </section>
  );
}

function TimelineChart({ lanes, period }: { lanes: Lane[]; period: Period }) {
  const chartRef = useRef<ChartInstance | null>(null);
  const total = lanes.reduce((n, l) => n + l.events.length, 0);
  const t0 = period.start.getTime();
  const t1 = period.end.getTime();

  const items = useMemo(() => {
    const out: { value: [number, number, number, number, number]; itemStyle: { color: string } }[] =
      [];
    lanes.forEach((lane, li) => {
      lane.events.forEach((e, ei) => {
        const s = Date.parse(e.timestamp);
        const start = Math.max(s, t0);
        const end = Math.min(s + e.duration * 1000, t1);
        if (end < start) return;
        const label = eventLabel(lane.bucket.type, e.data);
        out.push({
          value: [li, start, end, li, ei],
          itemStyle: { color: eventColor(lane.bucket.type, label) },
        });
      });
    });
    return out;
  }, [lanes, t0, t1]);

  // Away time shades every lane of its host.
  const shades = useMemo(() => {
    const out: [number, number, number, number][] = [];
    lanes.forEach((lane) => {
      if (lane.bucket.type !== AFK_TYPE) return;
      const host = lane.bucket.hostname || '';
      const idx = lanes
        .map((l, i) => ((l.bucket.hostname || '') === host ? i : -1))
        .filter((i) => i >= 0);
      const from = Math.min(...idx);
      const to = Math.max(...idx);
      for (const e of lane.events) {
        if (e.data.status !== 'afk') continue;
        const s = Date.parse(e.timestamp);
        const start = Math.max(s, t0);
        const end = Math.min(s + e.duration * 1000, t1);
        if (end > start) out.push([from, to, start, end]);
      }
    });
    return out;
  }, [lanes, t0, t1]);

  const labelWidth = window.innerWidth < 640 ? 90 : 190;
  const option = useCallback(
    (c: ChartColors) => ({
      grid: { left: 8, right: 16, top: 10, bottom: 60, containLabel: true },
      tooltip: {
        trigger: 'item',
        confine: true,
        backgroundColor: c.tooltipBg,
        textStyle: { color: c.text },
        formatter: (p: { seriesIndex: number; data: { value: number[] } }) => {
          if (p.seriesIndex !== 1) return '';
          const [, , , li, ei] = p.data.value;
          const lane = lanes[li];
          const e = lane.events[ei];
          const start = new Date(e.timestamp);
          const end = new Date(start.getTime() + e.duration * 1000);
          const rows = Object.entries(e.data)
            .map(
              ([k, v]) =>
                `<tr><td style="opacity:.7;padding-right:8px">${escapeHtml(k)}</td><td style="max-width:420px;word-break:break-all;white-space:normal">${escapeHtml(typeof v === 'string' ? v : JSON.stringify(v))}</td></tr>`,
            )
            .join('');
          return `<b>${escapeHtml(lane.bucket.id)}</b><br>${formatDateTime(start)} – ${formatClock(end, true)} · <b>${formatDuration(e.duration)}</b><table>${rows}</table>`;
        },
      },
      xAxis: {
        type: 'time',
        min: t0,
        max: t1,
        axisLine: { lineStyle: { color: c.axis } },
        axisLabel: { color: c.muted, hideOverlap: true },
        splitLine: { show: true, lineStyle: { color: c.split } },
      },
      yAxis: {
        type: 'category',
        inverse: true,
        data: lanes.map((l) => l.bucket.id),
        axisLabel: { color: c.text, width: labelWidth, overflow: 'truncate' },
        axisLine: { lineStyle: { color: c.axis } },
        axisTick: { show: false },
      },
      dataZoom: [
        { type: 'inside', xAxisIndex: 0, filterMode: 'weakFilter' },
        {
          type: 'slider',
          xAxisIndex: 0,
          filterMode: 'weakFilter',
          height: 22,
          bottom: 12,
          labelFormatter: (v: number) => formatClock(new Date(v)),
        },
      ],
      series: [
        {
          type: 'custom',
          silent: true,
          z: 1,
          renderItem: (
            params: { coordSys: { x: number; y: number; width: number; height: number } },
            a: {
              value: (i: number) => number;
              coord: (v: number[]) => number[];
              size: (v: number[]) => number[];
            },
          ) => {
            const band = a.size([0, 1])[1];
            const p1 = a.coord([a.value(2), a.value(0)]);
            const p2 = a.coord([a.value(3), a.value(1)]);
            const shape = clipRect(
              {
                x: p1[0],
                y: Math.min(p1[1], p2[1]) - band / 2,
                width: p2[0] - p1[0],
                height: Math.abs(p2[1] - p1[1]) + band,
              },
              params.coordSys,
            );
            return shape && { type: 'rect', shape, style: { fill: c.shade } };
          },
          encode: { x: [2, 3], y: 0 },
          data: shades,
        },
        {
          type: 'custom',
          z: 2,
          renderItem: (
            params: { coordSys: { x: number; y: number; width: number; height: number } },
            a: {
              value: (i: number) => number;
              coord: (v: number[]) => number[];
              size: (v: number[]) => number[];
              visual: (k: string) => string;
            },
          ) => {
            const lane = a.value(0);
            const s = a.coord([a.value(1), lane]);
            const e = a.coord([a.value(2), lane]);
            const h = a.size([0, 1])[1] * 0.62;
            const shape = clipRect(
              { x: s[0], y: s[1] - h / 2, width: Math.max(e[0] - s[0], 1), height: h },
              params.coordSys,
            );
            return shape && { type: 'rect', shape, style: { fill: a.visual('color') } };
          },
          encode: { x: [1, 2], y: 0 },
          data: items,
        },
      ],
    }),
    [lanes, items, shades, t0, t1, labelWidth],
  );

  const zoom = (factor: number | null) => {
    const chart = chartRef.current;
    if (!chart) return;
    if (factor === null) {
      chart.dispatchAction({ type: 'dataZoom', start: 0, end: 100 });
      return;
    }
    const dz = (chart.getOption() as { dataZoom: { start: number; end: number }[] }).dataZoom[0];
    const mid = (dz.start + dz.end) / 2;
    const half = Math.min(50, Math.max(0.5, ((dz.end - dz.start) / 2) * factor));
    const start = Math.max(0, Math.min(100 - 2 * half, mid - half));
    chart.dispatchAction({ type: 'dataZoom', start, end: start + 2 * half });
  };
  const pan = (dir: number) => {
    const chart = chartRef.current;
    if (!chart) return;
    const dz = (chart.getOption() as { dataZoom: { start: number; end: number }[] }).dataZoom[0];
    const width = dz.end - dz.start;
    const start = Math.max(0, Math.min(100 - width, dz.start + (dir * width) / 2));
    chart.dispatchAction({ type: 'dataZoom', start, end: start + width });
  };

  if (lanes.length === 0) return <Empty>No buckets on this host.</Empty>;
  return (
    <div class="panel" data-testid="timeline" data-events={total}>
      <div class="row" style={{ marginBottom: '8px' }}>
        <span class="muted small">
          {lanes.length} bucket{lanes.length === 1 ? '' : 's'}, {total} event
          {total === 1 ? '' : 's'} · shaded: away from the computer · wheel zooms, drag pans
        </span>
        <span class="spacer" style={{ flex: 1 }} />
        <div class="row" role="group" aria-label="Zoom">
          <button type="button" onClick={() => pan(-1)} aria-label="Pan earlier">
            ◀
          </button>
          <button type="button" onClick={() => zoom(0.5)} aria-label="Zoom in">
            +
          </button>
          <button type="button" onClick={() => zoom(2)} aria-label="Zoom out">
            −
          </button>
          <button type="button" onClick={() => pan(1)} aria-label="Pan later">
            ▶
          </button>
          <button type="button" onClick={() => zoom(null)}>
            Reset
          </button>
        </div>
      </div>
      {total === 0 && <p class="notice">No events in this period. Try an earlier {period.kind}.</p>}
      <Chart
        option={option}
        height={Math.max(160, lanes.length * 44 + 80)}
        label={`Timeline of ${lanes.length} buckets`}
        onReady={(ch) => (chartRef.current = ch)}
        testId="timeline-chart"
        kinds="timeline"
      />
    </div>
  );
}

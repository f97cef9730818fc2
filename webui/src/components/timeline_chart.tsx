// The Timeline's chart: one lane per bucket, named for people ("laptop · windows"; the bucket id
// shows on hovering the name), each event a bar in the colour of its label, time away from the
// computer shaded across the lanes of its host, and a legend of those colours. The mouse wheel
// zooms, dragging pans, and the buttons above the chart do the same from the keyboard. Hovering
// an event shows its data and times. Until every bar is drawn, the chart says it is drawing.

import { useCallback, useMemo, useRef, useState } from 'preact/hooks';
import type { BucketInfo, ServerEvent } from '../api';
import { inThisPeriod, isFuture, type Period } from '../dates';
import { formatClock, formatDateTime, formatDuration, formatEvents } from '../format';
import { clipRect, type Rect } from '../geometry';
import { AFK_TYPE } from '../hosts';
import { laneBars } from '../bars';
import { escapeHtml } from '../html';
import { markOnce } from '../marks';
import { eventColor, eventLabel, laneNames, legendEntries } from '../lanes';
import { Chart, type ChartColors, type ChartInstance } from './chart';
import { Empty } from './states';
import { TimelineLegend } from './timeline_legend';
import { TimelineZoom } from './timeline_zoom';

export interface Lane {
  bucket: BucketInfo;
  events: ServerEvent[];
}

/** What the chart library hands a custom series' renderItem: the plot area, and the item's
 * values with their conversion to pixels. */
interface RenderParams {
  coordSys: Rect;
}
interface RenderApi {
  value: (i: number) => number;
  coord: (v: number[]) => number[];
  size: (v: number[]) => number[];
  visual: (k: string) => string;
}

export function TimelineChart({ lanes, period }: { lanes: Lane[]; period: Period }) {
  const chartRef = useRef<ChartInstance | null>(null);
  const [drawnFor, setDrawnFor] = useState<unknown>(null);
  const total = lanes.reduce((n, l) => n + l.events.length, 0);
  const narrow = window.innerWidth < 640;
  const names = useMemo(() => laneNames(lanes.map((l) => l.bucket)), [lanes]);
  const shownNames = names.map((n) => (narrow ? n.short : n.name));
  const hasAway = lanes.some((l) => l.bucket.type === AFK_TYPE);
  const legend = useMemo(() => legendEntries(lanes), [lanes]);
  const t0 = period.start.getTime();
  const t1 = period.end.getTime();

  // Each lane's events as spans in time with their colours, read once; the bars drawn are made
  // from them for the window on screen (see bars.ts), again after each zoom.
  const spans = useMemo(
    () =>
      lanes.map((lane) =>
        lane.events
          .map((e, index) => {
            const start = Date.parse(e.timestamp);
            const label = eventLabel(lane.bucket.type, e.data);
            const color =
              lane.bucket.type === AFK_TYPE ? eventColor(AFK_TYPE, label) : legend.colorOf(label);
            return { start, end: start + e.duration * 1000, color, index };
          })
          .sort((a, b) => a.start - b.start),
      ),
    [lanes, legend],
  );
  const barsFor = useCallback(
    (from: number, to: number, columns: number) => {
      const out: {
        value: [number, number, number, number, number, number];
        itemStyle: { color: string };
      }[] = [];
      spans.forEach((list, li) => {
        for (const b of laneBars(list, Math.max(from, t0), Math.min(to, t1), columns))
          out.push({
            value: [li, b.start, b.end, li, b.index, b.count],
            itemStyle: { color: b.color },
          });
      });
      return out;
    },
    [spans, t0, t1],
  );
  const items = useMemo(() => barsFor(t0, t1, window.innerWidth), [barsFor, t0, t1]);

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

  const shownKey = shownNames.join('\n');
  const labels = useMemo(
    () => ({ names: shownKey.split('\n'), share: narrow ? 0.38 : 0.25 }),
    [shownKey, narrow],
  );
  const option = useCallback(
    (c: ChartColors, labelWidth: number) => ({
      grid: { left: 8, right: 16, top: 10, bottom: 60, containLabel: true },
      tooltip: {
        trigger: 'item',
        confine: true,
        backgroundColor: c.tooltipBg,
        textStyle: { color: c.text },
        formatter: (p: { seriesIndex: number; data: { value: number[] } }) => {
          if (p.seriesIndex !== 1) return '';
          const [, , , li, ei, count] = p.data.value;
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
          const more =
            count > 1
              ? `<br><span style="opacity:.7">the longest of ${formatEvents(count)} here; zoom in for each</span>`
              : '';
          return `<b>${escapeHtml(names[li].name)}</b> <span style="opacity:.7">${escapeHtml(lane.bucket.id)}</span><br>${formatDateTime(start)} – ${formatClock(end, true)} · <b>${formatDuration(e.duration)}</b><table>${rows}</table>${more}`;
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
        data: shownNames,
        triggerEvent: true,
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
          renderItem: (params: RenderParams, a: RenderApi) => {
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
          id: 'events',
          type: 'custom',
          z: 2,
          renderItem: (params: RenderParams, a: RenderApi) => {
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
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [lanes, items, shades, t0, t1, shownKey, names],
  );

  // A lane's name tells its bucket id on hovering it.
  const onReady = useCallback(
    (chart: ChartInstance) => {
      chartRef.current = chart;
      const dom = chart.getDom();
      // The bars drawn and the events they stand for, on the chart's element (for tests).
      const tell = (bars: { value: number[] }[]) => {
        dom.dataset.bars = String(bars.length);
        dom.dataset.barEvents = String(bars.reduce((n, b) => n + b.value[5], 0));
      };
      // After a zoom, the bars are made again for the window on screen, at its pixels.
      let frame = 0;
      chart.on('datazoom', () => {
        cancelAnimationFrame(frame);
        frame = requestAnimationFrame(() => {
          const dz = (chart.getOption() as { dataZoom: { start: number; end: number }[] })
            .dataZoom[0];
          const from = t0 + ((t1 - t0) * dz.start) / 100;
          const to = t0 + ((t1 - t0) * dz.end) / 100;
          const bars = barsFor(from, to, chart.getWidth());
          chart.setOption({ series: [{ id: 'events', data: bars }] });
          tell(bars);
        });
      });
      tell(items);
      chart.on('mouseover', (p: { componentType?: string; value?: unknown }) => {
        if (p.componentType !== 'yAxis') return;
        const i = shownNames.indexOf(String(p.value));
        if (i >= 0) dom.title = lanes[i].bucket.id;
      });
      chart.on('mouseout', (p: { componentType?: string }) => {
        if (p.componentType === 'yAxis') dom.removeAttribute('title');
      });
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [lanes, shownNames.join('\n'), barsFor, items, t0, t1],
  );
  const drawing = drawnFor !== option;
  const onDrawn = useCallback(() => {
    markOnce('hl:timeline-drawn');
    setDrawnFor(() => option);
  }, [option]);

  if (lanes.length === 0) return <Empty>No buckets on this host.</Empty>;
  return (
    <div class="panel" data-testid="timeline" data-events={total}>
      <div class="row" style={{ marginBottom: '8px' }}>
        <span
          class="muted small"
          role="status"
          data-testid="timeline-status"
          data-drawing={drawing}
        >
          {drawing
            ? `Drawing ${formatEvents(total)}…`
            : `${lanes.length} row${lanes.length === 1 ? '' : 's'}, ${formatEvents(total)}`}
          {hasAway && ' · shaded: away from the computer'} · wheel zooms, drag pans
        </span>
        <span class="spacer" style={{ flex: 1 }} />
        <TimelineZoom chart={chartRef} />
      </div>
      {total === 0 && (
        <p class="notice" data-testid="timeline-empty">
          No events {inThisPeriod(period.kind)}.{' '}
          {isFuture(period, new Date()) ? 'It has not come yet.' : `Try an earlier ${period.kind}.`}
        </p>
      )}
      <div class="timeline-chart" data-drawing={drawing}>
        <Chart
          option={option}
          height={Math.max(160, lanes.length * 44 + 80)}
          label={`Timeline of ${lanes.length} rows: ${names.map((n) => n.name).join(', ')}`}
          onReady={onReady}
          onDrawn={onDrawn}
          testId="timeline-chart"
          names={shownNames}
          labels={labels}
          kinds="timeline"
        />
      </div>
      <TimelineLegend legend={legend} hasAway={hasAway} />
    </div>
  );
}

// The Activity view's breakdown: active time per hour (of a day) or per day (of a week or
// month) as stacked bars, one colour per top-level category, and the same figures as a table.

import { useCallback, useMemo } from 'preact/hooks';
import type { ServerEvent } from '../../api';
import { niceStep } from '../../axis';
import { topCategory } from '../../categories';
import { colorFor } from '../../colors';
import type { SubPeriod } from '../../dates';
import { formatDuration, formatDurationShort } from '../../format';
import { escapeHtml } from '../../html';
import { Chart, type ChartColors } from '../chart';
import type { Breakdown } from './answers';

function sumByTop(events: ServerEvent[]): Map<string, number> {
  const m = new Map<string, number>();
  for (const e of events) {
    const k = topCategory(e.data.$category);
    m.set(k, (m.get(k) ?? 0) + e.duration);
  }
  return m;
}

export function BreakdownChart({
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

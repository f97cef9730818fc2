// The Activity view's breakdown: active time per hour (of a day), per day (of a week or month)
// or per week (the trend of a year) as stacked bars, one colour per top-level category, and the
// same figures as a table. The colours' legend is a list above the chart that wraps, never a
// legend in pages. Where a part has a closer view (a day of a week or month, a week of a
// year), a click on its bar or its row in the table goes there.

import { useCallback, useMemo } from 'preact/hooks';
import { niceStep } from '../../axis';
import { periodText, type SubPeriod } from '../../dates';
import { formatDuration, formatDurationShort } from '../../format';
import { escapeHtml } from '../../html';
import { stackByTop } from '../../stacks';
import { Chart, type ChartColors, type ChartInstance } from '../chart';
import type { Breakdown } from './answers';

export function BreakdownChart({
  subs,
  breakdown,
  onDrawn,
  label = 'Active time per part of the period, by category',
  testId = 'breakdown-chart',
  partHref,
  colorOf,
}: {
  /** The colour of each top-level category (the same in the category chart). */
  colorOf: (name: string) => string;
  subs: SubPeriod[];
  breakdown: Breakdown[];
  onDrawn: () => void;
  label?: string;
  testId?: string;
  /** The link to a closer view of a part, if there is one. */
  partHref?: (part: SubPeriod) => string;
}) {
  const { tops, seconds, heights } = useMemo(() => stackByTop(breakdown), [breakdown]);
  // The axis ends at a whole step, so that its top line is labelled like the others.
  const step = niceStep(Math.max(0, ...heights));
  const axisMax = Math.max(1, Math.ceil(Math.max(0, ...heights) / step)) * step;
  const option = useCallback(
    (c: ChartColors) => ({
      grid: { left: 8, right: 8, top: 10, bottom: 4, containLabel: true },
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
          const part = subs[i].title ?? subs[i].label;
          return `<b>${escapeHtml(part)}</b> · ${formatDuration(breakdown[i]?.duration ?? 0)}<br>${rows.join('<br>')}`;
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
        interval: step,
        max: axisMax,
        axisLabel: { color: c.muted, formatter: (v: number) => formatDurationShort(v) },
        splitLine: { lineStyle: { color: c.split } },
      },
      series: tops.map((name, layer) => ({
        name,
        type: 'bar',
        stack: 'time',
        itemStyle: { color: colorOf(name) },
        data: seconds[layer].map((v) => Math.round(v * 1000) / 1000),
      })),
    }),
    [subs, seconds, tops, breakdown, step, axisMax, colorOf],
  );
  // Anywhere in a part's column counts, not only on its bar: short bars are hard to hit.
  const onReady = useCallback(
    (chart: ChartInstance) => {
      if (!partHref) return;
      chart.getZr().on('click', (e: { offsetX: number; offsetY: number }) => {
        const at = [e.offsetX, e.offsetY];
        if (!chart.containPixel('grid', at)) return;
        const [i] = chart.convertFromPixel('grid', at) as number[];
        if (subs[i]) location.hash = partHref(subs[i]);
      });
    },
    [partHref, subs],
  );
  return (
    <>
      <ul class="legend chart-legend" data-testid="breakdown-legend" aria-label="Colours">
        {tops.map((name) => (
          <li key={name} data-label={name}>
            <span class="swatch" style={{ background: colorOf(name) }} />
            {name}
          </li>
        ))}
      </ul>
      <Chart
        option={option}
        onReady={onReady}
        height={280}
        label={label}
        onDrawn={onDrawn}
        testId={testId}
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
                <tr key={i} data-period={periodText(s)} data-seconds={breakdown[i]?.duration ?? 0}>
                  <td>
                    {partHref ? (
                      <a href={partHref(s)}>{s.title ?? s.label}</a>
                    ) : (
                      (s.title ?? s.label)
                    )}
                  </td>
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

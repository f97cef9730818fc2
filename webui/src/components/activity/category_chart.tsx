// The Activity view's time per category: a bar per category (the twelve longest), and every
// category with its share in a table.

import { useCallback, useMemo } from 'preact/hooks';
import type { ServerEvent } from '../../api';
import { categoryName, topCategory } from '../../categories';
import { formatDuration, formatShare } from '../../format';
import { escapeHtml } from '../../html';
import { Chart, type ChartColors } from '../chart';

export function CategoryChart({
  categories,
  total,
  onDrawn,
  colorOf,
}: {
  /** The colour of each top-level category (the same in the breakdown chart). */
  colorOf: (name: string) => string;
  categories: ServerEvent[];
  total: number;
  onDrawn: () => void;
}) {
  const shown = useMemo(() => categories.slice(0, 12), [categories]);
  const names = useMemo(() => shown.map((e) => categoryName(e.data.$category)), [shown]);
  const labels = useMemo(() => ({ names, share: 0.45 }), [names]);
  const option = useCallback(
    (c: ChartColors, labelWidth: number) => ({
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
        data: names,
        axisLabel: { color: c.text, width: labelWidth, overflow: 'truncate' },
        axisLine: { lineStyle: { color: c.axis } },
        axisTick: { show: false },
      },
      series: [
        {
          type: 'bar',
          data: shown.map((e) => ({
            value: e.duration,
            itemStyle: { color: colorOf(topCategory(e.data.$category)) },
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
    [shown, total, names, colorOf],
  );
  return (
    <>
      <Chart
        option={option}
        height={Math.max(120, shown.length * 30 + 10)}
        label="Active time per category"
        onDrawn={onDrawn}
        testId="category-chart"
        names={names}
        labels={labels}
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
                    style={{ background: colorOf(topCategory(e.data.$category)) }}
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

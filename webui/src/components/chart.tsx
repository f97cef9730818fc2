// One ECharts chart. Only the chart kinds and components the dashboard uses are bundled.
// The chart is drawn without animation; when its drawing is done the container gets
// data-drawn="true" and `onDrawn` is called.

import { BarChart, CustomChart } from 'echarts/charts';
import {
  DataZoomComponent,
  GridComponent,
  LegendComponent,
  TooltipComponent,
} from 'echarts/components';
import * as echarts from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';
import { useEffect, useRef } from 'preact/hooks';
import { useTheme } from '../theme';

echarts.use([BarChart, CustomChart, GridComponent, TooltipComponent, LegendComponent, DataZoomComponent, CanvasRenderer]);

export type ChartOption = echarts.EChartsCoreOption;
export type ChartInstance = echarts.ECharts;

export interface ChartColors {
  text: string;
  muted: string;
  axis: string;
  split: string;
  tooltipBg: string;
  shade: string;
}

export function chartColors(theme: 'light' | 'dark'): ChartColors {
  return theme === 'dark'
    ? { text: '#e4e7ec', muted: '#9aa3b2', axis: '#4a5160', split: '#2b303a', tooltipBg: '#252a34', shade: 'rgba(160,170,185,0.16)' }
    : { text: '#1d2330', muted: '#5d6676', axis: '#b8bfca', split: '#eceff3', tooltipBg: '#ffffff', shade: 'rgba(120,128,140,0.18)' };
}

export function Chart({
  option,
  height,
  label,
  onDrawn,
  onReady,
  testId,
  names,
}: {
  option: (colors: ChartColors) => ChartOption;
  height: number;
  label: string;
  onDrawn?: () => void;
  onReady?: (chart: ChartInstance) => void;
  testId?: string;
  /** The names the chart shows (bars, series), written on the container for tests. */
  names?: string[];
}) {
  const ref = useRef<HTMLDivElement>(null);
  const theme = useTheme();
  const drawnCb = useRef(onDrawn);
  drawnCb.current = onDrawn;

  useEffect(() => {
    const el = ref.current!;
    el.dataset.drawn = 'false';
    const chart = echarts.init(el, undefined, { renderer: 'canvas' });
    const colors = chartColors(theme);
    const opt = option(colors);
    chart.on('finished', () => {
      if (el.dataset.drawn !== 'true') {
        el.dataset.drawn = 'true';
        drawnCb.current?.();
      }
    });
    chart.setOption({
      animation: false,
      backgroundColor: 'transparent',
      textStyle: { color: colors.text, fontFamily: 'system-ui, sans-serif' },
      ...opt,
    });
    onReady?.(chart);
    const ro = new ResizeObserver(() => chart.resize());
    ro.observe(el);
    return () => {
      ro.disconnect();
      chart.dispose();
    };
    // The option function is rebuilt on every render; the chart is rebuilt when its output
    // changes, which the caller signals through `label`/`height`/theme or a changed `option`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [option, theme, height]);

  return <div ref={ref} class="chart" style={{ height: `${height}px` }} role="img" aria-label={label} data-testid={testId} data-names={names?.join('\n')} />;
}

// One ECharts chart. The charting library is loaded on demand, in its own chunk (see
// chart_lib.ts), so pages draw their text and tables without waiting for it; a view that
// will draw charts calls loadChartLib() as early as it can. The chart is drawn without
// animation; when its drawing is done the container gets data-drawn="true" and `onDrawn` is
// called. Until then (library loading, or drawing) it is data-drawn="false".

import type { ECharts, EChartsCoreOption } from 'echarts/core';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { fitLabels, measureLabel } from '../labels';
import { markOnce } from '../marks';
import { useTheme } from '../theme';
import { ErrorBox } from './states';

export type ChartOption = EChartsCoreOption;
export type ChartInstance = ECharts;
type ChartLib = typeof import('./chart_lib');

/** Which parts of the library a chart needs: the bars ('basic'), or also custom-drawn items
 * and zooming ('timeline'). */
export type ChartKinds = 'basic' | 'timeline';

let basicLib: Promise<ChartLib> | null = null;
let timelineLib: Promise<unknown> | null = null;

/** Starts loading the charting library (once; a failed load is tried again at the next call)
 * and resolves to it when it is ready for charts of the given kinds. */
export function loadChartLib(kinds: ChartKinds = 'basic'): Promise<ChartLib> {
  basicLib ??= import('./chart_lib').then(
    (lib) => {
      markOnce('hl:chart-lib-ready');
      return lib;
    },
    (e: unknown) => {
      basicLib = null;
      throw e;
    },
  );
  if (kinds === 'basic') return basicLib;
  timelineLib ??= import('./chart_lib_timeline').catch((e: unknown) => {
    timelineLib = null;
    throw e;
  });
  return Promise.all([basicLib, timelineLib]).then(([lib]) => lib);
}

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
    ? {
        text: '#e4e7ec',
        muted: '#9aa3b2',
        axis: '#4a5160',
        split: '#2b303a',
        tooltipBg: '#252a34',
        shade: 'rgba(160,170,185,0.16)',
      }
    : {
        text: '#1d2330',
        muted: '#5d6676',
        axis: '#b8bfca',
        split: '#eceff3',
        tooltipBg: '#ffffff',
        shade: 'rgba(120,128,140,0.18)',
      };
}

export function Chart({
  option,
  height,
  label,
  onDrawn,
  onReady,
  testId,
  names,
  labels,
  kinds = 'basic',
}: {
  /** The chart's option, for the theme's colours and the width its axis labels have (see
   * `labels`; 0 when it names none). */
  option: (colors: ChartColors, labelWidth: number) => ChartOption;
  height: number;
  label: string;
  onDrawn?: () => void;
  onReady?: (chart: ChartInstance) => void;
  testId?: string;
  /** The names the chart shows (bars, series), written on the container for tests. */
  names?: string[];
  /** The names beside an axis and the share of the chart's width they may take: they get the
   * room of the widest one, and are cut only where that is more than their share. The names cut
   * are written on the container (data-cut), for tests. */
  labels?: { names: string[]; share: number };
  kinds?: ChartKinds;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const theme = useTheme();
  const drawnCb = useRef(onDrawn);
  drawnCb.current = onDrawn;
  const readyCb = useRef(onReady);
  readyCb.current = onReady;
  const [loadError, setLoadError] = useState<unknown>(null);
  const [attempt, setAttempt] = useState(0);

  // A layout effect: when the library is there, the chart is drawn before the browser paints
  // the rest of the view, in the same frame.
  useLayoutEffect(() => {
    const el = ref.current!;
    el.dataset.drawn = 'false';
    let gone = false;
    let chart: ECharts | null = null;
    let ro: ResizeObserver | null = null;
    loadChartLib(kinds).then(
      (lib) => {
        if (gone) return;
        chart = lib.init(el, undefined, { renderer: 'canvas' });
        const colors = chartColors(theme);
        const fit = labels
          ? fitLabels(labels.names, (n) => measureLabel(n) + 4, el.clientWidth, labels.share)
          : { width: 0, cut: [] };
        el.dataset.cut = fit.cut.join('\n');
        const opt = option(colors, fit.width);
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
        readyCb.current?.(chart);
        // The observer also reports the size the chart was just drawn at: only a change redraws.
        const c = chart;
        ro = new ResizeObserver(() => {
          if (el.clientWidth !== c.getWidth() || el.clientHeight !== c.getHeight()) c.resize();
        });
        ro.observe(el);
      },
      (e: unknown) => {
        if (!gone) setLoadError(e);
      },
    );
    return () => {
      gone = true;
      ro?.disconnect();
      chart?.dispose();
    };
    // Callers keep `option` stable (useCallback), so the chart is built again only when what it
    // draws changes, or the theme, height or library parts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [option, theme, height, kinds, attempt, labels?.names.join('\n'), labels?.share]);

  return (
    <>
      {loadError !== null && (
        <ErrorBox
          error={loadError}
          title="Could not load the charts"
          retry={() => {
            setLoadError(null);
            setAttempt((n) => n + 1);
          }}
        />
      )}
      <div
        ref={ref}
        class="chart"
        style={{ height: `${height}px` }}
        role="img"
        aria-label={label}
        data-testid={testId}
        data-names={names?.join('\n')}
      />
    </>
  );
}

// The charting library as the dashboard uses it: ECharts' core with only the chart kinds and
// components the Activity view draws (bars, grid, tooltip, legend) on the canvas renderer.
// This module is loaded on demand, in its own chunk, through loadChartLib() in chart.tsx, so
// the first paint does not wait for it. The Timeline's extras live in chart_lib_timeline.ts.

import { BarChart } from 'echarts/charts';
import { GridComponent, LegendComponent, TooltipComponent } from 'echarts/components';
import { init, use as register } from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';

register([BarChart, GridComponent, TooltipComponent, LegendComponent, CanvasRenderer]);

export { init, register };

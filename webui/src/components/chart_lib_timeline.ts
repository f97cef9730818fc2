// What the Timeline adds to the charting library: custom-drawn items (event bars, away shades)
// and zooming. Loaded on demand after chart_lib.ts, and only by charts that ask for it.

import { CustomChart } from 'echarts/charts';
import { DataZoomComponent } from 'echarts/components';
import { register } from './chart_lib';

register([CustomChart, DataZoomComponent]);

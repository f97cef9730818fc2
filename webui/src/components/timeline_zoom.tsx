// The Timeline's zoom buttons: the same as the mouse wheel and dragging, from the keyboard.

import type { RefObject } from 'preact';
import type { ChartInstance } from './chart';

export function TimelineZoom({ chart: chartRef }: { chart: RefObject<ChartInstance | null> }) {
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

  return (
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
  );
}

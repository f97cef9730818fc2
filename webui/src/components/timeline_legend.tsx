// The Timeline's legend: the colour of each of the longest labels, one colour for the others, and
// the away lane's colours and shading when there is an away lane. One line that wraps, never
// pages.

import { AFK_TYPE } from '../hosts';
import { eventColor, OTHER_COLOR, type legendEntries } from '../lanes';

export function TimelineLegend({
  legend,
  hasAway,
}: {
  legend: ReturnType<typeof legendEntries>;
  hasAway: boolean;
}) {
  return (
    <ul class="legend" data-testid="timeline-legend" aria-label="Colours">
      {legend.entries.map((e) => (
        <li key={e.label} data-label={e.label}>
          <span class="swatch" style={{ background: e.color }} />
          {e.label || '(no name)'}
        </li>
      ))}
      {legend.more > 0 && (
        <li data-label="other">
          <span class="swatch" style={{ background: OTHER_COLOR }} />
          {legend.more} more
        </li>
      )}
      {hasAway && (
        <>
          <li data-label="not-afk">
            <span class="swatch" style={{ background: eventColor(AFK_TYPE, 'not-afk') }} />
            at the computer
          </li>
          <li data-label="afk">
            <span class="swatch" style={{ background: eventColor(AFK_TYPE, 'afk') }} />
            away
          </li>
          <li data-label="shade">
            <span class="swatch shade" />
            away, across the host&apos;s rows
          </li>
        </>
      )}
    </ul>
  );
}

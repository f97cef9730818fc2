// The Activity view's four figures: active time, the top application and category with their
// share, and browser time.

import { categoryName } from '../../categories';
import { formatDuration, formatShare } from '../../format';
import type { HostBuckets } from '../../query';
import type { Summary } from './answers';

export function ActivityStats({ summary, host }: { summary: Summary; host: HostBuckets }) {
  const app = summary.apps[0];
  const category = summary.categories[0];
  const share = (seconds: number) =>
    `${formatDuration(seconds)} · ${formatShare(seconds, summary.duration)}`;
  return (
    <div class="grid">
      <Stat
        label="Active time"
        seconds={summary.duration}
        testId="active-time"
        sub={host.afk.length ? 'at the computer' : 'no away-status bucket: all window time'}
      />
      <Stat
        label="Top application"
        text={app ? String(app.data.app ?? '') : '—'}
        sub={app ? share(app.duration) : ''}
      />
      <Stat
        label="Top category"
        text={category ? categoryName(category.data.$category) : '—'}
        sub={category ? share(category.duration) : ''}
      />
      <Stat
        label="Browser time"
        seconds={summary.web_duration}
        testId="web-time"
        sub={host.web.length ? 'in the active tab of the browser in front' : 'no browser bucket'}
      />
    </div>
  );
}

function Stat({
  label,
  seconds,
  text,
  sub,
  testId,
}: {
  label: string;
  seconds?: number;
  text?: string;
  sub?: string;
  testId?: string;
}) {
  return (
    <div class="panel span-3 stat">
      <span class="label">{label}</span>
      <span
        class={seconds !== undefined ? 'value' : 'value text'}
        data-testid={testId}
        data-seconds={seconds}
        title={text}
      >
        {seconds !== undefined ? formatDuration(seconds) : text}
      </span>
      {sub && <span class="sub">{sub}</span>}
    </div>
  );
}

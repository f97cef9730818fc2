// A ranked list of names with their time and a bar for the share of the largest.

import { formatDuration } from '../format';

export interface TopItem {
  name: string;
  detail?: string;
  seconds: number;
}

export function TopList({
  items,
  empty,
  testId,
}: {
  items: TopItem[];
  empty: string;
  testId: string;
}) {
  if (items.length === 0)
    return (
      <p class="muted" data-testid={testId}>
        {empty}
      </p>
    );
  const max = Math.max(...items.map((i) => i.seconds), 1);
  return (
    <ol class="toplist" data-testid={testId}>
      {items.map((it, i) => (
        <li
          key={i}
          data-name={it.name}
          data-seconds={it.seconds}
          title={it.detail ? `${it.name} — ${it.detail}` : it.name}
        >
          <span class="bar" style={{ width: `${(it.seconds / max) * 100}%` }} />
          <span class="name">
            {it.name || <em class="muted">(empty)</em>}
            {it.detail && <small> · {it.detail}</small>}
          </span>
          <span class="dur">{formatDuration(it.seconds)}</span>
        </li>
      ))}
    </ol>
  );
}

// Chooses the period: day, week, month or year, earlier and later, a date, or today. The arrow keys
// move one period back or forth and "t" goes to today, unless a text field has the focus. Every
// choice reaches the view as a change of its place (place.ts): the day it looks at stays when the
// length changes, and moves by one period with ‹ ›, never past the period that holds today. At a
// phone's width the controls keep to one line: the length becomes a list to choose from, the
// label is shorter and the date field a calendar button.

import { useEffect, useRef } from 'preact/hooks';
import {
  isLatest,
  logicalDate,
  PERIOD_KINDS,
  periodLabel,
  periodShortLabel,
  type DayOptions,
  type Period,
  type PeriodKind,
} from '../dates';
import { localDateKey } from '../format';
import type { PlaceChange } from '../place';

function typing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el) return false;
  return (
    el.tagName === 'INPUT' ||
    el.tagName === 'TEXTAREA' ||
    el.tagName === 'SELECT' ||
    el.isContentEditable
  );
}

export function PeriodNav({
  period,
  day,
  options,
  kinds = PERIOD_KINDS,
  onGo,
}: {
  period: Period;
  /** The day the view looks at, inside `period`. */
  day: Date;
  /** When days start, for today. */
  options: DayOptions;
  kinds?: readonly PeriodKind[];
  onGo: (change: PlaceChange) => void;
}) {
  const onKind = (kind: PeriodKind) => onGo({ kind });
  // Nothing lies after the period that holds today: › stops there.
  const last = isLatest(period, new Date());
  const onShift = (n: number) => {
    if (n <= 0 || !last) onGo({ shift: n });
  };
  const onDate = (date: string) => onGo({ date });
  const onToday = () => onGo({ date: localDateKey(logicalDate(new Date(), options.dayStartHour)) });
  // The keys act on the period on screen: the handlers are read at the key press, not when the
  // listener was added (effects run after the paint, so a fast second press would otherwise
  // shift from the previous period).
  const dateRef = useRef<HTMLInputElement>(null);
  const latest = useRef({ onShift, onToday });
  latest.current = { onShift, onToday };
  useEffect(() => {
    const on = (e: KeyboardEvent) => {
      if (e.altKey || e.ctrlKey || e.metaKey || typing(e.target)) return;
      if (e.key === 'ArrowLeft') latest.current.onShift(-1);
      else if (e.key === 'ArrowRight') latest.current.onShift(1);
      else if (e.key === 't') latest.current.onToday();
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', on);
    return () => window.removeEventListener('keydown', on);
  }, []);

  return (
    <div class="row period-nav" role="group" aria-label="Period">
      <select
        class="kind-select"
        aria-label="Length of period"
        value={period.kind}
        onChange={(e) => onKind((e.target as HTMLSelectElement).value as PeriodKind)}
      >
        {kinds.map((k) => (
          <option value={k} key={k}>
            {k[0].toUpperCase() + k.slice(1)}
          </option>
        ))}
      </select>
      <div class="segmented" role="group" aria-label="Length of period">
        {kinds.map((k) => (
          <button type="button" aria-pressed={period.kind === k} onClick={() => onKind(k)} key={k}>
            {k[0].toUpperCase() + k.slice(1)}
          </button>
        ))}
      </div>
      <button
        type="button"
        onClick={() => onShift(-1)}
        aria-label={`Previous ${period.kind}`}
        title="Previous (←)"
      >
        ‹
      </button>
      <span class="period-label full" data-testid="period-label" aria-live="polite">
        {periodLabel(period)}
      </span>
      <span class="period-label short" aria-hidden="true" data-testid="period-short-label">
        {periodShortLabel(period)}
      </span>
      <button
        type="button"
        onClick={() => onShift(1)}
        disabled={last}
        aria-label={`Next ${period.kind}`}
        title={last ? 'Nothing after today' : 'Next (→)'}
      >
        ›
      </button>
      <button
        type="button"
        class="date-button"
        aria-label="Choose a date"
        title="Choose a date"
        onClick={() => {
          const input = dateRef.current;
          if (!input) return;
          try {
            input.showPicker();
          } catch {
            input.focus();
          }
        }}
      >
        <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
          <rect x="1.5" y="3" width="13" height="11.5" rx="1.5" fill="none" stroke="currentColor" />
          <path d="M1.5 6.5h13M5 1.5v3M11 1.5v3" stroke="currentColor" fill="none" />
        </svg>
      </button>
      <input
        ref={dateRef}
        type="date"
        aria-label="Go to date"
        value={localDateKey(day)}
        max={localDateKey(logicalDate(new Date(), options.dayStartHour))}
        onChange={(e) => {
          const v = (e.target as HTMLInputElement).value;
          if (v) onDate(v);
        }}
      />
      <button type="button" onClick={onToday} title="Today (t)">
        Today
      </button>
    </div>
  );
}

// Query: write a query, choose periods, run it (Ctrl+Enter). Lists of events come back as
// tables, other values as JSON; a failing query shows the server's error kind and message
// right under the editor.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { api } from '../api';
import { EventTable } from '../components/event_table';
import { ErrorBox } from '../components/states';
import { logicalDate, parsePeriodText, periodOf, periodText } from '../dates';
import { isEventList } from '../event_list';
import { newestOf, WINDOW_TYPE } from '../hosts';
import { formatCount, formatDuration, formatEvents } from '../format';
import { settingsStore } from '../settings';
import { persistentStore, useStore } from '../store';

const lastQuery = persistentStore<{ text: string; periods: string }>('hl.query', (raw) => {
  const o = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  return {
    text: typeof o.text === 'string' ? o.text : '',
    periods: typeof o.periods === 'string' ? o.periods : '',
  };
});

const EXAMPLE = [
  'events = query_bucket(find_bucket("window"));',
  'events = merge_events_by_keys(events, ["app"]);',
  'RETURN = sort_by_duration(events);',
].join('\n');

type RunState =
  | { status: 'idle' }
  | { status: 'running' }
  | { status: 'ok'; results: unknown[]; periods: string[]; ms: number }
  | { status: 'error'; error: unknown };

export function QueryView({ params }: { params: URLSearchParams }) {
  const settings = useStore(settingsStore);
  const saved = lastQuery.get();
  const today = () =>
    periodText(periodOf('day', logicalDate(new Date(), settings.dayStartHour), settings));
  const [text, setText] = useState(params.get('q') ?? (saved.text || EXAMPLE));
  const given = params.get('p') ?? (saved.periods || null);
  const [periods, setPeriods] = useState(given ?? today());
  // Without periods of its own, the example asks about the last day with window data, once the
  // bucket list tells which day that is (unless the periods were edited meanwhile).
  useEffect(() => {
    if (given !== null) return;
    const first = periods;
    const ctl = new AbortController();
    api.buckets(ctl.signal).then(
      (all) => {
        const windows = Object.values(all).filter((b) => b.type === WINDOW_TYPE);
        const newest = newestOf(
          all,
          windows.map((b) => b.id),
        );
        if (!newest) return;
        const day = periodText(
          periodOf('day', logicalDate(newest, settings.dayStartHour), settings),
        );
        setPeriods((now) => (now === first ? day : now));
      },
      () => {}, // the periods stay today's
    );
    return () => ctl.abort();
    // Once, for the periods the view opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const [name, setName] = useState('');
  const [run, setRun] = useState<RunState>({ status: 'idle' });

  useEffect(() => lastQuery.set({ text, periods }), [text, periods]);

  const periodLines = useMemo(
    () =>
      periods
        .split('\n')
        .map((l) => l.trim())
        .filter((l) => l.length > 0),
    [periods],
  );
  const badPeriods = periodLines.filter((l) => !parsePeriodText(l));

  const preset = (kind: 'day' | 'week' | 'month' | 'last7') => {
    const now = new Date();
    const date = logicalDate(now, settings.dayStartHour);
    if (kind === 'last7') {
      const lines = [];
      for (let i = 6; i >= 0; i--) {
        lines.push(
          periodText(
            periodOf(
              'day',
              new Date(date.getFullYear(), date.getMonth(), date.getDate() - i),
              settings,
            ),
          ),
        );
      }
      setPeriods(lines.join('\n'));
    } else {
      setPeriods(periodText(periodOf(kind, date, settings)));
    }
  };

  const submit = async () => {
    if (badPeriods.length > 0 || periodLines.length === 0) return;
    setRun({ status: 'running' });
    const t = performance.now();
    try {
      const results = await api.query([text], periodLines, name || undefined);
      setRun({ status: 'ok', results, periods: periodLines, ms: performance.now() - t });
    } catch (e) {
      setRun({ status: 'error', error: e });
    }
  };

  return (
    <section>
      <h1>Query</h1>
      <form
        class="panel"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <label for="query-text">
          <strong>Query</strong>{' '}
          <span class="muted small">
            — statements end with “;”, the value of RETURN is the answer
          </span>
        </label>
        <textarea
          id="query-text"
          class="code"
          rows={Math.min(18, Math.max(6, text.split('\n').length + 1))}
          spellcheck={false}
          value={text}
          aria-describedby="query-error"
          data-testid="query-text"
          onInput={(e) => setText((e.target as HTMLTextAreaElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              submit();
            }
          }}
        />
        <div id="query-error" aria-live="polite">
          {run.status === 'error' && <ErrorBox error={run.error} title="The query failed" />}
        </div>
        <div class="grid" style={{ marginTop: '10px', marginBottom: 0 }}>
          <div class="span-8">
            <label for="query-periods">
              <strong>Periods</strong>{' '}
              <span class="muted small">— one “start/end” per line, ISO 8601</span>
            </label>
            <textarea
              id="query-periods"
              class="code"
              rows={Math.min(8, Math.max(2, periodLines.length + 1))}
              value={periods}
              data-testid="query-periods"
              onInput={(e) => setPeriods((e.target as HTMLTextAreaElement).value)}
            />
            {badPeriods.length > 0 && (
              <div class="error-box" role="alert">
                Not a period: <code>{badPeriods[0]}</code>
              </div>
            )}
            <div class="row small" style={{ marginTop: '4px' }}>
              <span class="muted">Set to:</span>
              <button type="button" onClick={() => preset('day')}>
                Today
              </button>
              <button type="button" onClick={() => preset('week')}>
                This week
              </button>
              <button type="button" onClick={() => preset('month')}>
                This month
              </button>
              <button type="button" onClick={() => preset('last7')}>
                Last 7 days, one by one
              </button>
            </div>
          </div>
          <div class="span-4">
            <label for="query-name">
              <strong>Name</strong>{' '}
              <span class="muted small">(optional, the query&apos;s NAME)</span>
            </label>
            <input
              id="query-name"
              type="text"
              value={name}
              onInput={(e) => setName((e.target as HTMLInputElement).value)}
              style={{ width: '100%' }}
            />
            <div class="row" style={{ marginTop: '12px' }}>
              <button
                type="submit"
                class="primary"
                disabled={
                  run.status === 'running' || badPeriods.length > 0 || periodLines.length === 0
                }
                data-testid="query-run"
              >
                {run.status === 'running' ? 'Running…' : 'Run'}
              </button>
              <span class="muted small">
                <span class="kbd">Ctrl</span> + <span class="kbd">Enter</span>
              </span>
            </div>
          </div>
        </div>
      </form>
      {run.status === 'ok' && (
        <div data-testid="query-results">
          <p class="muted small">
            {run.results.length} result{run.results.length === 1 ? '' : 's'} in {Math.round(run.ms)}{' '}
            ms
          </p>
          {run.results.map((r, i) => (
            <div class="panel" style={{ marginBottom: '12px' }} key={i}>
              <h2>
                <code>{run.periods[i]}</code>
              </h2>
              <Result value={r} />
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

function Result({ value }: { value: unknown }) {
  const [asJson, setAsJson] = useState(false);
  if (isEventList(value) && !asJson) {
    const total = value.reduce((s, e) => s + e.duration, 0);
    return (
      <>
        <p class="muted small row">
          {formatEvents(value.length)}, {formatDuration(total)} in all
          <button type="button" class="link" onClick={() => setAsJson(true)}>
            show JSON
          </button>
        </p>
        <EventTable events={value.slice(0, 1000)} testId="result-table" />
        {value.length > 1000 && (
          <p class="muted small">
            The first {formatCount(1000)} of {formatEvents(value.length)} are shown.
          </p>
        )}
      </>
    );
  }
  return <pre data-testid="result-json">{JSON.stringify(value, null, 2)}</pre>;
}

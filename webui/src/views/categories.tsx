// Categories: the rules that sort window activity into categories. Each rule is a category
// path, a regular expression tested against the event's texts, and whether case matters. A
// live preview shows what each rule catches among the day's window events. Rules are kept in
// the browser's storage and travel as JSON files.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { api, ApiError, type ServerEvent } from '../api';
import {
  categoryName,
  DEFAULT_RULES,
  parseRulesDocument,
  rulesDocument,
  rulesStore,
  saveRules,
  UNCATEGORIZED,
} from '../categories';
import { colorFor } from '../colors';
import { Empty, ErrorBox, Loading } from '../components/states';
import { logicalDate, parseDateKey, periodOf, periodText } from '../dates';
import { formatDate, formatDuration, localDateKey } from '../format';
import { WINDOW_TYPE } from '../hosts';
import { ruleCheckQuery, rulePreviewQuery, type CategoryRule } from '../query';
import { settingsStore } from '../settings';
import { useStore } from '../store';

interface Preview {
  total: number;
  tagsets: ServerEvent[];
  categories: ServerEvent[];
  events: ServerEvent[];
}

type PreviewState =
  | { status: 'loading' }
  | { status: 'none' }
  | { status: 'ok'; preview: Preview }
  | { status: 'error'; error: unknown; invalid: Set<number> };

function pathText(path: string[]): string {
  return path.join(' > ');
}

function parsePath(text: string): string[] {
  return text
    .split('>')
    .map((p) => p.trim())
    .filter((p) => p.length > 0);
}

function download(name: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function CategoriesView({ params }: { params: URLSearchParams }) {
  const settings = useStore(settingsStore);
  const saved = useStore(rulesStore);
  const [draft, setDraft] = useState<{ path: string; regex: string; ignoreCase: boolean }[]>(() =>
    saved.map((r) => ({ path: pathText(r.path), regex: r.regex, ignoreCase: r.ignoreCase })),
  );
  const [day, setDay] = useState(() =>
    parseDateKey(params.get('date'))
      ? (params.get('date') as string)
      : localDateKey(logicalDate(new Date(), settings.dayStartHour)),
  );
  const [message, setMessage] = useState<{ error?: unknown; text?: string }>({});
  const [preview, setPreview] = useState<PreviewState>({ status: 'loading' });
  const importRef = useRef<HTMLInputElement>(null);

  const rules: CategoryRule[] = useMemo(
    () => draft.map((d) => ({ path: parsePath(d.path), regex: d.regex, ignoreCase: d.ignoreCase })),
    [draft],
  );
  const dirty = JSON.stringify(rules) !== JSON.stringify(saved);

  // Live preview over the chosen day, a moment after the last edit.
  useEffect(() => {
    const ctl = new AbortController();
    const timer = setTimeout(async () => {
      setPreview({ status: 'loading' });
      try {
        const buckets = await api.buckets(ctl.signal);
        const windows = Object.values(buckets)
          .filter((b) => b.type === WINDOW_TYPE)
          .map((b) => b.id);
        if (windows.length === 0) {
          setPreview({ status: 'none' });
          return;
        }
        const period = periodOf('day', parseDateKey(day) ?? new Date(), settings);
        const res = await api.query(
          rulePreviewQuery(windows, rules, 300),
          [periodText(period)],
          'category-preview',
          ctl.signal,
        );
        if (!ctl.signal.aborted) setPreview({ status: 'ok', preview: res[0] as Preview });
      } catch (error) {
        if (ctl.signal.aborted) return;
        // Find the rules whose pattern the server refuses.
        const invalid = new Set<number>();
        if (error instanceof ApiError && error.status === 500) {
          await Promise.all(
            rules.map(async (r, i) => {
              if (!r.regex) return;
              try {
                await api.query(
                  ruleCheckQuery(r),
                  [periodText(periodOf('day', new Date(), settings))],
                  'category-check',
                  ctl.signal,
                );
              } catch (e) {
                if (e instanceof ApiError) invalid.add(i);
              }
            }),
          );
        }
        if (!ctl.signal.aborted) setPreview({ status: 'error', error, invalid });
      }
    }, 350);
    return () => {
      clearTimeout(timer);
      ctl.abort();
    };
  }, [rules, day, settings]);

  const update = (i: number, patch: Partial<(typeof draft)[number]>) =>
    setDraft(draft.map((d, j) => (j === i ? { ...d, ...patch } : d)));
  const move = (i: number, dir: number) => {
    const j = i + dir;
    if (j < 0 || j >= draft.length) return;
    const next = [...draft];
    [next[i], next[j]] = [next[j], next[i]];
    setDraft(next);
  };
  const load = (list: CategoryRule[]) =>
    setDraft(
      list.map((r) => ({ path: pathText(r.path), regex: r.regex, ignoreCase: r.ignoreCase })),
    );

  const invalid = preview.status === 'error' ? preview.invalid : new Set<number>();
  const problems = rules.map((r, i) =>
    r.path.length === 0
      ? 'needs a category'
      : !r.regex
        ? 'needs a pattern'
        : invalid.has(i)
          ? 'the server cannot compile this pattern'
          : '',
  );
  const canSave = dirty && problems.every((p) => p === '' || p === 'needs a pattern');

  // Time caught by each rule, from the sets of rules that caught each event.
  const caught = useMemo(() => {
    if (preview.status !== 'ok') return null;
    const per = rules.map(() => 0);
    for (const t of preview.preview.tagsets) {
      const tags = Array.isArray(t.data.$tags) ? (t.data.$tags as string[]) : [];
      for (const tag of new Set(tags)) {
        const i = Number(tag);
        if (i >= 0 && i < per.length) per[i] += t.duration;
      }
    }
    return per;
  }, [preview, rules]);

  const examples = (i: number) => {
    if (preview.status !== 'ok') return [];
    return preview.preview.events
      .filter((e) => Array.isArray(e.data.$tags) && (e.data.$tags as string[]).includes(String(i)))
      .slice(0, 3);
  };

  return (
    <section>
      <div class="toolbar">
        <h1 style={{ margin: 0 }}>Categories</h1>
        <span class="spacer" />
        <button
          type="button"
          onClick={() => {
            setDraft([...draft, { path: '', regex: '', ignoreCase: true }]);
          }}
          data-testid="add-rule"
        >
          Add rule
        </button>
        <button
          type="button"
          onClick={() =>
            download('hl-categories.json', JSON.stringify(rulesDocument(rules), null, 2))
          }
        >
          Export
        </button>
        <button type="button" onClick={() => importRef.current?.click()}>
          Import…
        </button>
        <input
          ref={importRef}
          type="file"
          accept=".json,application/json"
          hidden
          data-testid="rules-import"
          onChange={async (e) => {
            const input = e.target as HTMLInputElement;
            const f = input.files?.[0];
            input.value = '';
            if (!f) return;
            try {
              const list = parseRulesDocument(JSON.parse(await f.text()));
              load(list);
              setMessage({
                text: `Read ${list.length} rule${list.length === 1 ? '' : 's'} from ${f.name}. Save to keep them.`,
              });
            } catch (err) {
              setMessage({ error: new Error(`${f.name}: ${(err as Error).message}`) });
            }
          }}
        />
        <button type="button" onClick={() => load(DEFAULT_RULES)}>
          Defaults
        </button>
      </div>
      <p class="muted">
        Each window event gets the deepest category whose pattern is found in one of its texts
        (application, title); a later rule wins a tie. Events no rule catches are “{UNCATEGORIZED}”.
        Rules are kept in this browser.
      </p>
      {message.error !== undefined && <ErrorBox error={message.error} title="Import failed" />}
      {message.text && (
        <div class="notice" role="status">
          {message.text}
        </div>
      )}
      <div class="grid">
        <div class="panel span-8">
          <div class="rules" data-testid="rules">
            {draft.length === 0 && (
              <Empty>No rules: every event is “{UNCATEGORIZED}”. Add a rule to begin.</Empty>
            )}
            {draft.map((d, i) => (
              <div
                class={`rule${problems[i] && problems[i] !== 'needs a pattern' ? ' invalid' : ''}`}
                key={i}
                data-rule={i}
              >
                <input
                  type="text"
                  value={d.path}
                  placeholder="Work > Programming"
                  aria-label={`Category of rule ${i + 1}`}
                  data-testid="rule-category"
                  onInput={(e) => update(i, { path: (e.target as HTMLInputElement).value })}
                />
                <input
                  type="text"
                  class="code"
                  value={d.regex}
                  placeholder="regular expression, e.g. code|vim"
                  spellcheck={false}
                  aria-label={`Pattern of rule ${i + 1}`}
                  data-testid="rule-regex"
                  onInput={(e) => update(i, { regex: (e.target as HTMLInputElement).value })}
                />
                <label class="field small">
                  <input
                    type="checkbox"
                    checked={d.ignoreCase}
                    onChange={(e) =>
                      update(i, { ignoreCase: (e.target as HTMLInputElement).checked })
                    }
                  />
                  ignore case
                </label>
                <div class="row" style={{ flexWrap: 'nowrap', gap: '4px' }}>
                  <button
                    type="button"
                    onClick={() => move(i, -1)}
                    disabled={i === 0}
                    aria-label={`Move rule ${i + 1} up`}
                  >
                    ↑
                  </button>
                  <button
                    type="button"
                    onClick={() => move(i, 1)}
                    disabled={i === draft.length - 1}
                    aria-label={`Move rule ${i + 1} down`}
                  >
                    ↓
                  </button>
                </div>
                <button
                  type="button"
                  class="danger"
                  onClick={() => setDraft(draft.filter((_, j) => j !== i))}
                  aria-label={`Remove rule ${i + 1}`}
                >
                  Remove
                </button>
                <div class="catch" data-testid="rule-catch" data-seconds={caught ? caught[i] : ''}>
                  {problems[i] ? (
                    <span
                      style={{
                        color: problems[i] === 'needs a pattern' ? undefined : 'var(--danger)',
                      }}
                    >
                      {problems[i]}
                    </span>
                  ) : caught ? (
                    <>
                      catches <strong>{formatDuration(caught[i])}</strong>
                      {examples(i).length > 0 && ' — '}
                      {examples(i)
                        .map((e) => `${String(e.data.app ?? '')}: ${String(e.data.title ?? '')}`)
                        .join(' · ')}
                    </>
                  ) : (
                    ' '
                  )}
                </div>
              </div>
            ))}
          </div>
          <div class="row" style={{ marginTop: '12px' }}>
            <button
              type="button"
              class="primary"
              disabled={!canSave}
              onClick={() => {
                saveRules(rules.filter((r) => r.path.length > 0));
                setMessage({ text: 'Rules saved.' });
              }}
              data-testid="save-rules"
            >
              Save
            </button>
            <button type="button" disabled={!dirty} onClick={() => load(saved)}>
              Revert
            </button>
            <span class="muted small">{dirty ? 'Unsaved changes' : 'Saved'}</span>
          </div>
        </div>
        <div class="panel span-4">
          <h2>Preview</h2>
          <label class="field small">
            Window events of
            <input
              type="date"
              value={day}
              onChange={(e) => setDay((e.target as HTMLInputElement).value || day)}
            />
          </label>
          <PreviewSummary state={preview} day={day} />
        </div>
      </div>
    </section>
  );
}

function PreviewSummary({ state, day }: { state: PreviewState; day: string }) {
  if (state.status === 'loading') return <Loading what="Trying the rules" />;
  if (state.status === 'none')
    return <Empty>No window buckets yet: nothing to try the rules on.</Empty>;
  if (state.status === 'error')
    return <ErrorBox error={state.error} title="The rules could not be tried" />;
  const p = state.preview;
  const d = parseDateKey(day);
  if (p.total <= 0) {
    return (
      <div data-testid="preview-empty">
        <Empty>
          No window events on {d ? formatDate(d) : day}. Choose another day to try the rules on.
        </Empty>
      </div>
    );
  }
  return (
    <table class="data small" data-testid="preview-categories">
      <thead>
        <tr>
          <th>Category</th>
          <th class="num">Time</th>
        </tr>
      </thead>
      <tbody>
        {p.categories.map((e, i) => {
          const name = categoryName(e.data.$category);
          return (
            <tr key={i} data-name={name} data-seconds={e.duration}>
              <td>
                <span class="swatch" style={{ background: colorFor(name.split(' > ')[0]) }} />
                {name}
              </td>
              <td class="num">{formatDuration(e.duration)}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

// Categories: the rules that sort window activity into categories. Each rule is a category
// path, a regular expression tested against the event's texts, and whether case matters. A
// live preview shows what each rule catches among the window events of the host and period
// looked at in Activity (or the last day with data), counted as Activity counts them. Rules are
// kept on the server (see server_preferences.ts) and travel as JSON files; edits not yet saved
// are never dropped without asking.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { api } from '../api';
import {
  DEFAULT_RULES,
  parseRulesDocument,
  rulesDocument,
  rulesStore,
  saveRules,
  UNCATEGORIZED,
} from '../categories';
import {
  caughtByRule,
  caughtExamples,
  RulesPreview,
  useRulesPreview,
} from '../components/categories/preview';
import { PreviewPlace } from '../components/categories/preview_place';
import { NEEDS_PATTERN, RuleRow, type DraftRule } from '../components/categories/rule_row';
import { Empty, ErrorBox } from '../components/states';
import { useAsync } from '../components/useAsync';
import { downloadJson } from '../download';
import { periodOf } from '../dates';
import { hostsOf, newestOf } from '../hosts';
import { hostNameOf } from '../sync';
import { changePlace, placeOf, placeParams, rememberPlace, type PlaceChange } from '../place';
import type { CategoryRule } from '../query';
import { navigate, useLeaveGuard } from '../route';
import { settingsStore } from '../settings';
import { useStore } from '../store';

function pathText(path: string[]): string {
  return path.join(' > ');
}

function parsePath(text: string): string[] {
  return text
    .split('>')
    .map((p) => p.trim())
    .filter((p) => p.length > 0);
}

export function CategoriesView({ params }: { params: URLSearchParams }) {
  const settings = useStore(settingsStore);
  const saved = useStore(rulesStore);
  const [draft, setDraft] = useState<DraftRule[]>(() =>
    saved.map((r) => ({ path: pathText(r.path), regex: r.regex, ignoreCase: r.ignoreCase })),
  );
  const [message, setMessage] = useState<{ error?: unknown; text?: string }>({});
  const importRef = useRef<HTMLInputElement>(null);

  const rules: CategoryRule[] = useMemo(
    () => draft.map((d) => ({ path: parsePath(d.path), regex: d.regex, ignoreCase: d.ignoreCase })),
    [draft],
  );
  const dirty = JSON.stringify(rules) !== JSON.stringify(saved);
  useLeaveGuard(
    dirty ? 'The category rules have unsaved changes. Leave without saving them?' : null,
  );

  // The preview's host and period: those of the route (as Activity left them), else the first
  // host and the last day it has data of.
  useEffect(() => rememberPlace(params, ['host', 'kind', 'date']), [params]);
  const buckets = useAsync((signal) => api.buckets(signal), []);
  const hosts = useMemo(() => (buckets.data ? hostsOf(buckets.data) : []), [buckets.data]);
  const host = hosts.find((h) => h.host === hostNameOf(params.get('host'))) ?? hosts[0] ?? null;
  const newest = buckets.data && host ? newestOf(buckets.data, host.window) : null;
  const place = placeOf(
    params,
    settings,
    undefined,
    params.get('date') || !newest ? new Date() : newest,
  );
  const period = periodOf(place.kind, place.day, settings);
  const go = (change: PlaceChange) =>
    navigate('categories', placeParams(host?.host, changePlace(place, change)), true);
  const { preview, invalid } = useRulesPreview(
    rules,
    buckets.status === 'ok' ? host : null,
    period,
    settings,
  );

  // "Add rule" puts the cursor in the new rule, scrolled into view.
  const rulesRef = useRef<HTMLDivElement>(null);
  const focusRule = useRef<number | null>(null);
  useEffect(() => {
    const i = focusRule.current;
    if (i === null) return;
    focusRule.current = null;
    const input = rulesRef.current?.querySelector<HTMLInputElement>(
      `[data-rule="${i}"] [data-testid=rule-category]`,
    );
    input?.scrollIntoView({ block: 'center' });
    input?.focus({ preventScroll: true });
  }, [draft.length]);

  const update = (i: number, patch: Partial<DraftRule>) =>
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

  const problems = rules.map((r, i) =>
    r.path.length === 0
      ? 'needs a category'
      : !r.regex
        ? NEEDS_PATTERN
        : invalid.has(i)
          ? 'the server cannot compile this pattern'
          : '',
  );
  const canSave = dirty && problems.every((p) => p === '' || p === NEEDS_PATTERN);

  // What each rule catches, from an answer for the rules on screen.
  const shown = preview.status === 'ok' ? preview.data : null;
  const caught = useMemo(() => (shown ? caughtByRule(shown, rules.length) : null), [shown, rules]);

  return (
    <section>
      <div class="toolbar">
        <h1 style={{ margin: 0 }}>Categories</h1>
        <span class="spacer" />
        <button
          type="button"
          onClick={() => {
            focusRule.current = draft.length;
            setDraft([...draft, { path: '', regex: '', ignoreCase: true }]);
          }}
          data-testid="add-rule"
        >
          Add rule
        </button>
        <button
          type="button"
          onClick={() => downloadJson('hl-categories.json', rulesDocument(rules))}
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
        Rules are kept on the server, so every browser uses the same ones.
      </p>
      {message.error !== undefined && <ErrorBox error={message.error} title="Import failed" />}
      {message.text && (
        <div class="notice" role="status">
          {message.text}
        </div>
      )}
      <div class="grid">
        <div class="panel span-8">
          <div class="rules" data-testid="rules" ref={rulesRef}>
            {draft.length === 0 && (
              <Empty>No rules: every event is “{UNCATEGORIZED}”. Add a rule to begin.</Empty>
            )}
            {draft.map((d, i) => (
              <RuleRow
                key={i}
                rule={d}
                index={i}
                count={draft.length}
                problem={problems[i]}
                caught={caught ? caught[i] : null}
                examples={shown ? caughtExamples(shown, i) : []}
                onChange={(patch) => update(i, patch)}
                onMove={(dir) => move(i, dir)}
                onRemove={() => setDraft(draft.filter((_, j) => j !== i))}
              />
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
          {host && (
            <PreviewPlace
              hosts={hosts.map((h) => h.host)}
              host={host.host}
              place={place}
              onHost={(h) => navigate('categories', placeParams(h, place), true)}
              onGo={go}
            />
          )}
          <RulesPreview preview={preview} period={period} />
        </div>
      </div>
    </section>
  );
}

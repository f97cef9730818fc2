// The live preview of the Categories view: the draft rules tried on one day's window events,
// a moment after the last edit. When the server refuses the rules, each pattern is tried on its
// own to find the ones it cannot compile.

import { useState } from 'preact/hooks';
import { api, ApiError, type ServerEvent } from '../../api';
import { categoryName } from '../../categories';
import { colorFor } from '../../colors';
import { parseDateKey, periodOf, periodText, type DayOptions } from '../../dates';
import { formatDate, formatDuration } from '../../format';
import { WINDOW_TYPE } from '../../hosts';
import { ruleCheckQuery, rulePreviewQuery, type CategoryRule } from '../../query';
import { AsyncContent, Empty } from '../states';
import { useAsync, type AsyncResult } from '../useAsync';

/** The answer of the preview query; null when the server has no window bucket. */
export type Preview = {
  total: number;
  tagsets: ServerEvent[];
  categories: ServerEvent[];
  events: ServerEvent[];
} | null;

const PREVIEW_DELAY_MS = 350;
const NO_RULES = new Set<number>();

/** The preview of `rules` over `day` (a date key), and the indices of the rules whose pattern
 * the server refused when the last try failed. */
export function useRulesPreview(
  rules: CategoryRule[],
  day: string,
  options: DayOptions,
): { preview: AsyncResult<Preview>; invalid: Set<number> } {
  const [refused, setRefused] = useState(NO_RULES);
  const preview = useAsync(
    async (signal): Promise<Preview> => {
      try {
        const buckets = await api.buckets(signal);
        const windows = Object.values(buckets)
          .filter((b) => b.type === WINDOW_TYPE)
          .map((b) => b.id);
        if (windows.length === 0) return null;
        const period = periodOf('day', parseDateKey(day) ?? new Date(), options);
        const res = await api.query(
          rulePreviewQuery(windows, rules, 300),
          [periodText(period)],
          'category-preview',
          signal,
        );
        return res[0] as Preview;
      } catch (error) {
        const refusing = error instanceof ApiError && error.status === 500;
        const invalid = refusing ? await refusedRules(rules, options, signal) : NO_RULES;
        if (!signal.aborted) setRefused(invalid);
        throw error;
      }
    },
    [rules, day, options],
    { delay: PREVIEW_DELAY_MS },
  );
  return { preview, invalid: preview.status === 'error' ? refused : NO_RULES };
}

async function refusedRules(
  rules: CategoryRule[],
  options: DayOptions,
  signal: AbortSignal,
): Promise<Set<number>> {
  const invalid = new Set<number>();
  await Promise.all(
    rules.map(async (r, i) => {
      if (!r.regex) return;
      try {
        await api.query(
          ruleCheckQuery(r),
          [periodText(periodOf('day', new Date(), options))],
          'category-check',
          signal,
        );
      } catch (e) {
        if (e instanceof ApiError) invalid.add(i);
      }
    }),
  );
  return invalid;
}

/** Time caught by each rule, from the sets of rules that caught each event. */
export function caughtByRule(preview: NonNullable<Preview>, count: number): number[] {
  const per = new Array<number>(count).fill(0);
  for (const t of preview.tagsets) {
    const tags = Array.isArray(t.data.$tags) ? (t.data.$tags as string[]) : [];
    for (const tag of new Set(tags)) {
      const i = Number(tag);
      if (i >= 0 && i < per.length) per[i] += t.duration;
    }
  }
  return per;
}

/** Up to three events that rule `i` caught. */
export function caughtExamples(preview: NonNullable<Preview>, i: number): ServerEvent[] {
  return preview.events
    .filter((e) => Array.isArray(e.data.$tags) && (e.data.$tags as string[]).includes(String(i)))
    .slice(0, 3);
}

export function RulesPreview({ preview, day }: { preview: AsyncResult<Preview>; day: string }) {
  const d = parseDateKey(day);
  return (
    <AsyncContent
      state={preview}
      loading="Trying the rules"
      errorTitle="The rules could not be tried"
      staleErrorTitle="The rules could not be tried; the preview is of the last rules that could"
      empty={(p) =>
        p === null ? (
          <Empty>No window buckets yet: nothing to try the rules on.</Empty>
        ) : (
          p.total <= 0 && (
            <div data-testid="preview-empty">
              <Empty>
                No window events on {d ? formatDate(d) : day}. Choose another day to try the rules
                on.
              </Empty>
            </div>
          )
        )
      }
    >
      {(p) => (
        <table class="data small" data-testid="preview-categories">
          <thead>
            <tr>
              <th>Category</th>
              <th class="num">Time</th>
            </tr>
          </thead>
          <tbody>
            {(p?.categories ?? []).map((e, i) => {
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
      )}
    </AsyncContent>
  );
}

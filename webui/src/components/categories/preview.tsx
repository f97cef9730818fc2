// The live preview of the Categories view: the draft rules tried on one host's window events of
// a period, cut to the time at the computer as the Activity view cuts them, a moment after the
// last edit. When the server refuses the rules, each pattern is tried on its
// own to find the ones it cannot compile.

import { useState } from 'preact/hooks';
import { api, ApiError, type ServerEvent } from '../../api';
import { categoryName, topCategory } from '../../categories';
import { distinctColors } from '../../colors';
import { periodLabel, periodOf, periodText, type DayOptions, type Period } from '../../dates';
import { formatDuration } from '../../format';
import { ruleCheckQuery, rulePreviewQuery, type CategoryRule, type HostBuckets } from '../../query';
import { AsyncContent, Empty } from '../states';
import { useAsync, type AsyncResult } from '../useAsync';

/** The answer of the preview query; null when the server has no window bucket. */
export type Preview = {
  total: number;
  tagsets: ServerEvent[];
  categories: ServerEvent[];
  events: ServerEvent[];
  /** The period the answer is of ("start/end"). */
  period: string;
} | null;

const PREVIEW_DELAY_MS = 350;
const NO_RULES = new Set<number>();

/** The preview of `rules` over `host`'s window events of `period` (null when there is no host
 * with window events), and the indices of the rules whose pattern the server refused when the
 * last try failed. */
export function useRulesPreview(
  rules: CategoryRule[],
  host: HostBuckets | null,
  period: Period,
  options: DayOptions,
): { preview: AsyncResult<Preview>; invalid: Set<number> } {
  const [refused, setRefused] = useState(NO_RULES);
  const preview = useAsync(
    async (signal): Promise<Preview> => {
      try {
        if (!host) return null;
        const res = await api.query(
          rulePreviewQuery(host, rules, 300),
          [periodText(period)],
          'category-preview',
          signal,
        );
        return { ...(res[0] as NonNullable<Preview>), period: periodText(period) };
      } catch (error) {
        const refusing = error instanceof ApiError && error.status === 500;
        const invalid = refusing ? await refusedRules(rules, options, signal) : NO_RULES;
        if (!signal.aborted) setRefused(invalid);
        throw error;
      }
    },
    [rules, host && JSON.stringify(host), periodText(period), options],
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

export function RulesPreview({
  preview,
  period,
}: {
  preview: AsyncResult<Preview>;
  period: Period;
}) {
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
                No window events at the computer in {periodLabel(period)}. Choose another period to
                try the rules on.
              </Empty>
            </div>
          )
        )
      }
    >
      {(p) => (
        <>
          <p class="muted small" data-testid="preview-total">
            {periodLabel(period)}: {formatDuration(p?.total ?? 0)} at the computer, counted as
            Activity counts it.
          </p>
          <table
            class="data small"
            data-testid="preview-categories"
            data-period={p?.period}
            data-total={p?.total ?? 0}
          >
            <thead>
              <tr>
                <th>Category</th>
                <th class="num">Time</th>
              </tr>
            </thead>
            <tbody>
              {(p?.categories ?? []).map((e, i, all) => {
                const name = categoryName(e.data.$category);
                const colorOf = distinctColors(all.map((x) => topCategory(x.data.$category)));
                return (
                  <tr key={i} data-name={name} data-seconds={e.duration}>
                    <td>
                      <span
                        class="swatch"
                        style={{ background: colorOf(topCategory(e.data.$category)) }}
                      />
                      {name}
                    </td>
                    <td class="num">{formatDuration(e.duration)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </>
      )}
    </AsyncContent>
  );
}

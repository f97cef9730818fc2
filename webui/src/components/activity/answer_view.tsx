// One answer of the Activity view on screen: the four figures, the breakdown and category
// charts, the top lists and the queries behind them. Each answer draws its charts afresh, so that
// "drawn" (data-state on the root) always speaks of the figures on screen.

import { useCallback, useMemo, useRef } from 'preact/hooks';
import {
  containsNow,
  inThisPeriod,
  isFuture,
  periodText,
  type Period,
  type PeriodKind,
  type SubPeriod,
} from '../../dates';
import { topCategory } from '../../categories';
import { distinctColors } from '../../colors';
import { localDateKey } from '../../format';
import { markOnce } from '../../marks';
import type { HostBuckets } from '../../query';
import { routeHash } from '../../route';
import { Empty } from '../states';
import type { Breakdown, Summary } from './answers';
import { BreakdownChart } from './breakdown_chart';
import { CategoryChart } from './category_chart';
import { QueriesBehind, type ActivityQuery } from './queries_behind';
import { ActivityStats } from './stats';
import { ActivityTopLists } from './top_lists';
import { ALL_DEVICES } from '../../sync';

/** One answer of the Activity view's queries, with what they were asked about. */
export interface Answer {
  host: HostBuckets;
  period: Period;
  subs: SubPeriod[];
  queries: { summary: ActivityQuery; breakdown: ActivityQuery };
  summary: Summary;
  breakdown: Breakdown[];
}

const answerSeq = new WeakMap<Answer, number>();
let answers = 0;
/** A number of its own for each answer, to key its drawing by. */
export function answerKey(a: Answer): number {
  let n = answerSeq.get(a);
  if (n === undefined) answerSeq.set(a, (n = ++answers));
  return n;
}

export function ActivityAnswer({ answer }: { answer: Answer }) {
  const { host, period, subs, summary, breakdown, queries } = answer;
  // A day of a week or month, or a week of a year, opens on a click.
  const closer: PeriodKind | null =
    period.kind === 'year' ? 'week' : period.kind === 'day' ? null : 'day';
  const partHref = useMemo(
    () =>
      closer
        ? (part: SubPeriod) =>
            routeHash('activity', { host: host.host, kind: closer, date: localDateKey(part.start) })
        : undefined,
    [closer, host.host],
  );

  const rootRef = useRef<HTMLDivElement>(null);
  // Both charts drawn (each tells once per drawing): the view is complete.
  const drawn = useRef(new Set<string>());
  const onChartDrawn = useCallback((chart: 'breakdown' | 'category') => {
    drawn.current.add(chart);
    if (drawn.current.size === 2 && rootRef.current && rootRef.current.dataset.state !== 'drawn') {
      rootRef.current.dataset.state = 'drawn';
      markOnce('hl:activity-drawn');
    }
  }, []);
  const onBreakdownDrawn = useCallback(() => onChartDrawn('breakdown'), [onChartDrawn]);
  const onCategoryDrawn = useCallback(() => onChartDrawn('category'), [onChartDrawn]);
  // One colour per top-level category, apart from the others shown, in both charts.
  const colorOf = useMemo(
    () => distinctColors(summary.categories.map((e) => topCategory(e.data.$category))),
    [summary.categories],
  );
  const live = containsNow(period, new Date());
  const empty = summary.duration <= 0;
  return (
    <div
      ref={rootRef}
      data-testid="activity"
      data-state={empty ? 'drawn' : 'loaded'}
      data-period={periodText(period)}
      data-host={host.host}
    >
      <ActivityStats summary={summary} host={host} />
      {empty ? (
        <div class="panel">
          <Empty>
            Nothing recorded on{' '}
            <strong>{host.host === ALL_DEVICES ? 'any device' : host.host}</strong>{' '}
            {inThisPeriod(period.kind)}.{' '}
            {isFuture(period, new Date()) ? (
              <>It has not come yet.</>
            ) : (
              <>
                Try an earlier {period.kind}, or see the <a href="#/timeline">Timeline</a>.
              </>
            )}
          </Empty>
        </div>
      ) : (
        <>
          <div class="grid">
            <div class={period.kind === 'year' ? 'panel span-12' : 'panel span-7'}>
              <h2>{breakdownTitle(period, live)}</h2>
              <BreakdownChart
                subs={subs}
                breakdown={breakdown}
                onDrawn={onBreakdownDrawn}
                colorOf={colorOf}
                partHref={partHref}
                {...(period.kind === 'year' && {
                  label: 'Active time per week, by top-level category',
                  testId: 'trends-chart',
                })}
              />
            </div>
            <div class={period.kind === 'year' ? 'panel span-12' : 'panel span-5'}>
              <h2>Time per category</h2>
              <CategoryChart
                categories={summary.categories}
                total={summary.duration}
                onDrawn={onCategoryDrawn}
                colorOf={colorOf}
              />
            </div>
          </div>
          <ActivityTopLists summary={summary} host={host} />
        </>
      )}
      <QueriesBehind summary={queries.summary} breakdown={queries.breakdown} />
    </div>
  );
}

function breakdownTitle(period: Period, live: boolean): string {
  if (period.kind === 'day') return 'Hour by hour';
  if (period.kind !== 'year') return 'Day by day';
  return live ? 'Trends: week by week, this year so far' : 'Trends: week by week';
}

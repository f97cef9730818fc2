// Activity: where the time of a day, week, month or year went on one host. Every figure is the
// answer of a query: one over the whole period (totals, top lists, categories) and one with a
// period per hour (of a day), per day (of a week or month) or per week (the trend of a year) for
// the breakdown chart. The year's weeks are cut at its bounds, so that they add up to the year.

import { useEffect, useMemo } from 'preact/hooks';
import { api, type BucketInfo, type ServerInfo } from '../api';
import { rulesStore } from '../categories';
import { ActivityAnswer, answerKey, type Answer } from '../components/activity/answer_view';
import type { Breakdown, Summary } from '../components/activity/answers';
import type { ActivityQuery } from '../components/activity/queries_behind';
import { loadChartLib } from '../components/chart';
import { PeriodNav } from '../components/period_nav';
import { AsyncContent } from '../components/states';
import { useAsync } from '../components/useAsync';
import { ExtensionHint, Welcome } from '../components/welcome';
import { containsNow, periodOf, periodText, subPeriods, type Period } from '../dates';
import { isWebType } from '../hosts';
import { markOnce } from '../marks';
import { changePlace, placeOf, placeParams, rememberPlace, type PlaceChange } from '../place';
import { breakdownQuery, summaryQuery, type CategoryRule, type HostBuckets } from '../query';
import { navigate } from '../route';
import { settingsStore, type Settings } from '../settings';
import { ALL_DEVICES, deviceChoices, type DeviceChoice, type SyncStatus } from '../sync';
import { useStore } from '../store';

declare global {
  interface Window {
    /** The queries behind the Activity view on screen, for the benchmark and for debugging. */
    __hlActivity?: { summary: ActivityQuery; breakdown: ActivityQuery };
  }
}

interface Devices {
  all: Record<string, BucketInfo>;
  choices: DeviceChoice[];
}

export function ActivityView({ params }: { params: URLSearchParams }) {
  // Which buckets are another device's comes from the sync state; a server that cannot say
  // (sync off, or an older server) has only its own.
  const devices = useAsync(async (s): Promise<Devices> => {
    const [all, sync, info] = await Promise.all([
      api.buckets(s),
      api.sync(s).catch((): SyncStatus | null => null),
      api.info(s).catch((): ServerInfo | null => null),
    ]);
    return { all, choices: deviceChoices(all, sync, info?.device_id ?? null) };
  }, []);
  return (
    <AsyncContent
      state={devices}
      loading="Loading buckets"
      errorTitle="Could not list the buckets"
      empty={(d) => Object.keys(d.all).length === 0 && <Welcome />}
    >
      {(d) => <ActivityOf all={d.all} choices={d.choices} params={params} />}
    </AsyncContent>
  );
}

/** The view for the buckets the server has: a host (or all devices), a period, and their
 * figures. */
function ActivityOf({
  all,
  choices,
  params,
}: {
  all: Record<string, BucketInfo>;
  choices: DeviceChoice[];
  params: URLSearchParams;
}) {
  const settings = useStore(settingsStore);
  const rules = useStore(rulesStore);
  useEffect(() => rememberPlace(params, ['host', 'kind', 'date']), [params]);
  if (choices.length === 0) {
    return (
      <section class="panel welcome">
        <h1>No window activity yet</h1>
        <p>
          The server has {Object.keys(all).length} bucket(s), but none of type{' '}
          <code>currentwindow</code>, which the Activity view summarises. The{' '}
          <a href="#/timeline">Timeline</a> shows every bucket&apos;s events, and{' '}
          <a href="#/buckets">Buckets</a> lists them.
        </p>
      </section>
    );
  }
  // Without a host named, the most recently active host of this device (as before there were
  // other devices); "All devices" only when chosen.
  const choice =
    choices.find((c) => c.key === params.get('host')) ??
    choices.find((c) => c.key !== ALL_DEVICES)!;
  const place = placeOf(params, settings);
  const period = periodOf(place.kind, place.day, settings);
  const go = (change: PlaceChange) =>
    navigate('activity', placeParams(choice.key, changePlace(place, change)));

  return (
    <section>
      <div class="toolbar">
        <h1 style={{ margin: 0 }}>Activity</h1>
        {choices.length > 1 ? (
          <label class="field">
            Host
            <select
              value={choice.key}
              data-testid="host-choice"
              onChange={(e) =>
                navigate('activity', placeParams((e.target as HTMLSelectElement).value, place))
              }
            >
              {choices.map((c) => (
                <option value={c.key} key={c.key} title={c.deviceId ?? undefined}>
                  {c.label}
                </option>
              ))}
            </select>
          </label>
        ) : (
          <span class="muted">on {choice.label}</span>
        )}
        <span class="spacer" />
        <PeriodNav period={period} day={place.day} options={settings} onGo={go} />
      </div>
      {!Object.values(all).some((b) => isWebType(b.type)) && <ExtensionHint />}
      <ActivityData choice={choice} period={period} rules={rules} settings={settings} />
    </section>
  );
}

/** The figures of a host and a period. While the next period loads, the last answer stays on
 * screen, dimmed (see AsyncContent). */
function ActivityData({
  choice,
  period,
  rules,
  settings,
}: {
  choice: DeviceChoice;
  period: Period;
  rules: CategoryRule[];
  settings: Settings;
}) {
  const subs = useMemo(() => subPeriods(period, settings), [period, settings]);
  const queries = useMemo(() => {
    const summary = {
      query: summaryQuery(choice.buckets, rules, settings.topCount, choice.parts),
      timeperiods: [periodText(period)],
    };
    const breakdown = {
      query: breakdownQuery(choice.buckets, rules, choice.parts),
      timeperiods: subs.map(periodText),
    };
    return { summary, breakdown };
  }, [choice, rules, settings.topCount, period, subs]);
  const host: HostBuckets = useMemo(() => ({ ...choice.buckets, host: choice.key }), [choice]);

  const result = useAsync(
    async (signal): Promise<Answer> => {
      window.__hlActivity = queries;
      const answers = Promise.all([
        api.query(queries.summary.query, queries.summary.timeperiods, 'activity-summary', signal),
        api.query(
          queries.breakdown.query,
          queries.breakdown.timeperiods,
          'activity-breakdown',
          signal,
        ),
      ]);
      // The requests are on their way: the chart library loads while the server works. A
      // failed load shows in place of the charts.
      markOnce('hl:activity-queries-sent');
      loadChartLib().catch(() => {});
      const [summary, breakdown] = await answers;
      markOnce('hl:activity-answered');
      return {
        host,
        period,
        subs,
        queries,
        summary: summary[0] as Summary,
        breakdown: breakdown as Breakdown[],
      };
    },
    [queries],
  );

  // A period that holds the present moment is read again every minute (a year, whose queries
  // cost the server seconds, every ten); the figures on screen stay until the new ones arrive.
  const live = containsNow(period, new Date());
  const reload = result.reload;
  useEffect(() => {
    if (!live) return;
    const timer = setInterval(reload, period.kind === 'year' ? 600_000 : 60_000);
    return () => clearInterval(timer);
  }, [live, reload, period.kind]);

  return (
    <AsyncContent
      state={result}
      loading="Asking the server"
      errorTitle="The activity query failed"
      staleErrorTitle="Updating the figures failed; these are from the last answer"
    >
      {(answer) => <ActivityAnswer answer={answer} key={answerKey(answer)} />}
    </AsyncContent>
  );
}

// Benchmarks of the transform library and the query engine, each beside a hand-written
// baseline doing the same work over the same in-memory events (see bench/README.md).
//
//   build/bin/transform_bench --benchmark_filter=Categorize
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include "bench/gen/generator.h"
#include "bench/transform/baseline.h"
#include "bench/transform/bench_storage.h"
#include "bench/transform/rules.h"
#include "core/log.h"
#include "query/query2.h"
#include "transform/classify.h"
#include "transform/filter_keyvals.h"
#include "transform/filter_period_intersect.h"
#include "transform/flood.h"

namespace hl::bench {
namespace {

using core::EventList;
using core::Json;

const core::Timestamp END = core::parse_iso8601("2024-01-01T00:00:00Z").to_utc();
const char* const WINDOW = "hl-watcher-window_bench";
const char* const AFK = "hl-watcher-afk_bench";

// Window and afk events of the data generator (bench/gen), oldest first.
struct Activity {
  EventList window;
  EventList afk;
  EventList not_afk;
};

void append_day(std::chrono::sys_days day, Activity& out) {
  gen::DayActivity generated = gen::simulate_day(day, 1);
  for (auto& e : generated.window) out.window.push_back(core::make_event(std::move(e)));
  for (auto& e : generated.afk) {
    auto event = core::make_event(std::move(e));
    if (event->data()["status"] == "not-afk") out.not_afk.push_back(event);
    out.afk.push_back(std::move(event));
  }
}

// The `days` days before END. Kept for the whole run: the datastore shares these events.
const Activity& days_of(int days) {
  static std::map<int, Activity> cache;
  auto [it, inserted] = cache.try_emplace(days);
  if (inserted) {
    const auto end_day = std::chrono::floor<std::chrono::days>(END);
    for (int d = days; d >= 1; --d) append_day(end_day - std::chrono::days(d), it->second);
  }
  return it->second;
}

// One million window events of consecutive days, their own copies (categorize changes them).
const EventList& million_events() {
  static const EventList events = [] {
    Activity activity;
    auto day = std::chrono::floor<std::chrono::days>(END) - std::chrono::days(400);
    while (activity.window.size() < 1'000'000) append_day(day++, activity);
    activity.window.resize(1'000'000);
    return activity.window;
  }();
  return events;
}

transform::ClassList build_classes(const Json& classes) {
  transform::ClassList built;
  for (const auto& entry : classes) built.emplace_back(entry[0], transform::Rule(entry[1]));
  return built;
}

// The first n events of a list, sharing them.
EventList first(const EventList& events, std::size_t n) {
  return EventList(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(n));
}

// True when both lists hold equal events (id, time, duration, data) in the same order.
bool same_events(const EventList& a, const EventList& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x->to_json_dict() == y->to_json_dict();
  });
}

void BM_Categorize50Rules(benchmark::State& state) {
  const EventList events = first(million_events(), static_cast<std::size_t>(state.range(0)));
  const Json rules = fifty_rules();
  // Both sides must give the same answer before their speeds are compared.
  const EventList sample = first(events, 20'000);
  const EventList engine = core::deep_copy(sample);
  const EventList baseline = core::deep_copy(sample);
  (void)transform::categorize(engine, build_classes(rules));
  baseline_categorize(baseline, rules);
  if (!same_events(engine, baseline)) {
    state.SkipWithError("categorize and the baseline disagree");
    return;
  }
  for (auto _ : state) {
    const auto classes = build_classes(rules);
    benchmark::DoNotOptimize(transform::categorize(events, classes));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Categorize50Rules_Baseline(benchmark::State& state) {
  const EventList events = first(million_events(), static_cast<std::size_t>(state.range(0)));
  const Json rules = fifty_rules();
  for (auto _ : state) baseline_categorize(events, rules);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Categorize50Rules_BaselineSkipShallow(benchmark::State& state) {
  const EventList events = first(million_events(), static_cast<std::size_t>(state.range(0)));
  const Json rules = fifty_rules();
  for (auto _ : state) baseline_categorize(events, rules, /*skip_shallow=*/true);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FilterPeriodIntersect(benchmark::State& state) {
  const Activity& d = days_of(static_cast<int>(state.range(0)));
  if (!same_events(transform::filter_period_intersect(d.window, d.not_afk),
                   baseline_intersect(d.window, d.not_afk))) {
    state.SkipWithError("filter_period_intersect and the baseline disagree");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(transform::filter_period_intersect(d.window, d.not_afk));
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(d.window.size() + d.not_afk.size()));
}

void BM_FilterPeriodIntersect_Baseline(benchmark::State& state) {
  const Activity& d = days_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(baseline_intersect(d.window, d.not_afk));
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(d.window.size() + d.not_afk.size()));
}

void BM_Flood(benchmark::State& state) {
  const Activity& d = days_of(static_cast<int>(state.range(0)));
  if (!same_events(transform::flood(d.window), baseline_flood(d.window)) ||
      !same_events(transform::flood(d.afk), baseline_flood(d.afk))) {
    state.SkipWithError("flood and the baseline disagree");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(transform::flood(d.window));
    benchmark::DoNotOptimize(transform::flood(d.afk));
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(d.window.size() + d.afk.size()));
}

void BM_Flood_Baseline(benchmark::State& state) {
  const Activity& d = days_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(baseline_flood(d.window));
    benchmark::DoNotOptimize(baseline_flood(d.afk));
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(d.window.size() + d.afk.size()));
}

// A datastore over a year of activity, for the daily summary.
datastore::Datastore& year_datastore() {
  static datastore::Datastore* ds = [] {
    auto* store = new datastore::Datastore(preloaded_storage_method());
    const auto created = core::DateTime::utc(END);
    store->create_bucket(WINDOW, "currentwindow", "bench", "bench", created);
    store->create_bucket(AFK, "afkstatus", "bench", "bench", created);
    const Activity& d = days_of(365);
    (*store)[WINDOW]->insert(d.window);
    (*store)[AFK]->insert(d.afk);
    return store;
  }();
  return *ds;
}

std::vector<std::string> summary_query() {
  return {"window = query_bucket(\"" + std::string(WINDOW) + "\");",
          "afk = filter_keyvals(query_bucket(\"" + std::string(AFK) +
              "\"), \"status\", [\"not-afk\"]);",
          "events = filter_period_intersect(window, afk);",
          "events = merge_events_by_keys(events, [\"app\", \"title\"]);",
          "events = categorize(events, " + query_literal(fifty_rules()) + ");",
          "RETURN = sort_by_duration(events);"};
}

// The period of the last `days` days before END, as the query endpoint receives it.
std::string period(int days) {
  return core::format_iso(END - std::chrono::days(days)) + "/" + core::format_iso(END);
}

void BM_DailySummaryQuery(benchmark::State& state) {
  auto& ds = year_datastore();
  const auto statements = summary_query();
  const std::vector<std::string> periods = {period(static_cast<int>(state.range(0)))};
  // Both sides must give the same answer before their speeds are compared.
  const Json engine = query::query2("", statements, periods, ds);
  const Json baseline = baseline_daily_summary(
      ds, WINDOW, AFK, END - std::chrono::days(state.range(0)), END, fifty_rules());
  if (engine != baseline) {
    state.SkipWithError("the query engine and the baseline disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(query::query2("", statements, periods, ds));
  state.counters["result_events"] = static_cast<double>(engine[0].size());
}

void BM_DailySummaryQuery_Baseline(benchmark::State& state) {
  auto& ds = year_datastore();
  const Json classes = fifty_rules();
  const core::Timestamp start = END - std::chrono::days(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(baseline_daily_summary(ds, WINDOW, AFK, start, END, classes));
  }
}

void BM_BucketRead(benchmark::State& state) {
  auto& ds = year_datastore();
  const core::Timestamp start = END - std::chrono::days(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ds[WINDOW]->get(-1, start, END));
    benchmark::DoNotOptimize(ds[AFK]->get(-1, start, END));
  }
}

// On a shared machine the fastest repetition is the least disturbed one: run with
// --benchmark_repetitions=N to get it beside the mean and median.
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Settings every benchmark here shares: the minimum statistic above, times in milliseconds.
void Common(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", least)->Unit(benchmark::kMillisecond);
}
void EventCounts(benchmark::internal::Benchmark* b) { Common(b->Arg(250'000)->Arg(1'000'000)); }
void Days(benchmark::internal::Benchmark* b) { Common(b->Arg(91)->Arg(365)); }
void DaysFromOne(benchmark::internal::Benchmark* b) { Common(b->Arg(1)->Arg(91)->Arg(365)); }

BENCHMARK(BM_Categorize50Rules)->Apply(EventCounts);
BENCHMARK(BM_Categorize50Rules_Baseline)->Apply(EventCounts);
BENCHMARK(BM_Categorize50Rules_BaselineSkipShallow)->Apply(EventCounts);
BENCHMARK(BM_FilterPeriodIntersect)->Apply(Days);
BENCHMARK(BM_FilterPeriodIntersect_Baseline)->Apply(Days);
BENCHMARK(BM_Flood)->Apply(Days);
BENCHMARK(BM_Flood_Baseline)->Apply(Days);
BENCHMARK(BM_DailySummaryQuery)->Apply(DaysFromOne);
BENCHMARK(BM_DailySummaryQuery_Baseline)->Apply(DaysFromOne);
BENCHMARK(BM_BucketRead)->Apply(DaysFromOne);

}  // namespace
}  // namespace hl::bench

int main(int argc, char** argv) {
  // Flooding generated data logs its once-per-call warnings; keep the output to the figures.
  hl::core::get_logger("transform.flood")->set_level(spdlog::level::err);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

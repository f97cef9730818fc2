// The Activity view's summary query over a year of stored data (about 4 million events in three
// buckets) on the "orm" and "sqlite" methods, for a day, a week, 30 days and the year, beside the
// raw reading of the same rows (the raw C API stepping through them and parsing each row's data).
// Also the Year view's 53 weekly breakdowns in one request, the year's event count beside a raw
// count(*), and the first query on a fresh datastore.
//
//   HL_BENCH_CACHE=/tmp/hl-bench build/bin/query_bench --benchmark_filter=Summary
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <array>
#include <fstream>
#include <map>
#include <thread>

#include "bench/storage/fixtures.h"
#include "bench/transform/rules.h"
#include "datastore/datastore.h"
#include "datastore/storages/indexed.h"
#include "query/query2.h"
#include "server/allocator_settings.h"

namespace hl::bench {
namespace {

using core::Json;

// The periods end with the last day of the year database.
const core::Timestamp END = core::parse_iso8601("2025-01-01T00:00:00Z").to_utc();
constexpr std::array<int, 4> PERIOD_DAYS = {1, 7, 30, 366};
constexpr int RULES = 30;
constexpr int TOP = 10;

// Resident memory of this process in MiB (VmRSS), 0 when /proc cannot tell.
double rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;  // kB
  }
  return 0;
}

std::string period_text(int days) {
  return core::format_iso(END - std::chrono::days(days)) + "/" + core::format_iso(END);
}

const std::string& db_of(const std::string& method) {
  return method == "orm" ? orm_year_db() : year_db();
}

datastore::StorageSettings settings_of(const std::string& method, bool indexed) {
  return {.filepath = db_of(method), .index = {.enabled = indexed}};
}

// One datastore per method, with the in-memory index (as the server runs) or without it.
datastore::Datastore& year_datastore(const std::string& method, bool indexed) {
  static std::map<std::pair<std::string, bool>, std::unique_ptr<datastore::Datastore>> open;
  auto& ds = open[{method, indexed}];
  if (!ds) {
    ds = std::make_unique<datastore::Datastore>(datastore::find_storage_method(method),
                                                settings_of(method, indexed));
  }
  return *ds;
}

// Waits until the three buckets are indexed (a datastore with the index builds them in the
// background after their first read). Returns the events indexed, 0 without an index.
std::size_t await_index(datastore::Datastore& ds) {
  auto* index = dynamic_cast<datastore::IndexedStorage*>(&ds.storage());
  if (!index) return 0;
  for (const auto& b : {window_bucket(), afk_bucket(), web_bucket()}) {
    while (!index->indexed(b)) {
      (void)index->get_eventcount(b, std::nullopt, std::nullopt);
      std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
  }
  return index->indexed_events();
}

// The first RULES of the benchmark's category rules.
Json benchmark_rules() {
  Json rules = Json::array();
  const Json all = fifty_rules();
  for (int i = 0; i < RULES; ++i) rules.push_back(all[i]);
  return rules;
}

// The query language's read of bucket `id`.
std::string bucket_read(const std::string& id) { return "query_bucket(\"" + id + "\")"; }

// The browsers a browser bucket that names none may belong to (webui/src/browsers.ts:
// KNOWN_BROWSERS), as the regular expression the dashboard writes for them: one of the words,
// in any case, as a whole word of the application's name.
std::string known_browsers_pattern() {
  std::string alts;
  for (const char* browser : {"chromium", "chrome", "firefox", "edge", "brave", "opera", "vivaldi",
                              "librewolf", "waterfox", "epiphany", "falkon"}) {
    if (!alts.empty()) alts += '|';
    for (const char* c = browser; *c; ++c) {
      alts += '[';
      alts += *c;
      alts += static_cast<char>(*c - 'a' + 'A');
      alts += ']';
    }
  }
  return "(^|[^A-Za-z0-9])(" + alts + ")($|[^A-Za-z0-9])";
}

// What the dashboard's Activity and Year views send for one host's window, afk and browser
// buckets (webui/src/query.ts: summaryQuery), with the first thirty of the benchmark rules: the
// browser's tabs cut to the time a browser window had the focus and to not-afk time, the window
// events cut to not-afk time and categorised, then grouped.
std::vector<std::string> summary_query() {
  const std::string rules = query_literal(benchmark_rules());
  const std::string top = std::to_string(TOP);
  return {"active = flood(" + bucket_read(window_bucket()) + ");",
          "afk = flood(" + bucket_read(afk_bucket()) + ");",
          "present = filter_keyvals(afk, \"status\", [\"not-afk\"]);",
          "web = filter_period_intersect(flood(" + bucket_read(web_bucket()) +
              "), filter_keyvals_regex(active, \"app\", " +
              query_literal(Json(known_browsers_pattern())) + "));",
          "web = filter_period_intersect(web, present);",
          "active = filter_period_intersect(active, present);",
          "web = split_url_events(web);",
          "active = categorize(active, " + rules + ");",
          "shown = merge_events_by_keys(active, [\"app\", \"title\", \"$category\"]);",
          "RETURN = {\"duration\": sum_durations(shown), "
          "\"apps\": limit_events(sort_by_duration(merge_events_by_keys(shown, [\"app\"])), " +
              top +
              "), "
              "\"titles\": limit_events(sort_by_duration(merge_events_by_keys(shown, [\"app\", "
              "\"title\"])), " +
              top +
              "), "
              "\"categories\": sort_by_duration(merge_events_by_keys(shown, [\"$category\"])), "
              "\"domains\": limit_events(sort_by_duration(merge_events_by_keys(web, "
              "[\"$domain\"])), " +
              top + "), \"web_duration\": sum_durations(web)};"};
}

// The Year view's weeks (webui/src/query.ts: breakdownQuery): the window events cut to not-afk
// time and categorised, their time per category; no browser events, so no window list is kept.
std::vector<std::string> breakdown_query() {
  const std::string rules = query_literal(benchmark_rules());
  return {"active = flood(" + bucket_read(window_bucket()) + ");",
          "afk = flood(" + bucket_read(afk_bucket()) + ");",
          "present = filter_keyvals(afk, \"status\", [\"not-afk\"]);",
          "active = filter_period_intersect(active, present);",
          "active = categorize(active, " + rules + ");",
          "categories = merge_events_by_keys(active, [\"$category\"]);",
          "RETURN = {\"duration\": sum_durations(categories), \"categories\": categories};"};
}

// The 53 weeks up to the end of the year database, as one request with 53 periods.
std::vector<std::string> week_periods() {
  std::vector<std::string> periods;
  for (int week = 53; week > 0; --week) {
    const core::Timestamp end = END - std::chrono::days(7 * (week - 1));
    periods.push_back(core::format_iso(end - std::chrono::days(7)) + "/" + core::format_iso(end));
  }
  return periods;
}

void run_weeks(benchmark::State& state, const std::string& method) {
  auto& ds = year_datastore(method, true);
  const auto statements = breakdown_query();
  const auto periods = week_periods();
  benchmark::DoNotOptimize(query::query2("", statements, periods, ds));
  await_index(ds);
  for (auto _ : state) benchmark::DoNotOptimize(query::query2("", statements, periods, ds));
}

void BM_Weeks_Orm(benchmark::State& state) { run_weeks(state, "orm"); }
void BM_Weeks_Sqlite(benchmark::State& state) { run_weeks(state, "sqlite"); }

// The Year view as the dashboard asks for it: the year's summary and its 53 weeks sent at once,
// each on a thread of its own (as the server answers two requests), timed until both are done.
void run_year_view(benchmark::State& state, const std::string& method) {
  auto& ds = year_datastore(method, true);
  const auto summary = summary_query();
  const std::vector<std::string> year = {period_text(366)};
  const auto weeks = breakdown_query();
  const auto periods = week_periods();
  benchmark::DoNotOptimize(query::query2("", summary, year, ds));
  await_index(ds);
  for (auto _ : state) {
    std::thread other([&] { benchmark::DoNotOptimize(query::query2("", weeks, periods, ds)); });
    benchmark::DoNotOptimize(query::query2("", summary, year, ds));
    other.join();
  }
}

void BM_YearView_Orm(benchmark::State& state) { run_year_view(state, "orm"); }
void BM_YearView_Sqlite(benchmark::State& state) { run_year_view(state, "sqlite"); }

void run_summary(benchmark::State& state, const std::string& method) {
  const int days = PERIOD_DAYS[static_cast<std::size_t>(state.range(0))];
  auto& ds = year_datastore(method, state.range(1) != 0);
  const auto statements = summary_query();
  const std::vector<std::string> periods = {period_text(days)};
  // Once untimed: the first query of a datastore also opens it (BM_FreshSummary_* measure that)
  // and starts indexing the buckets, which is awaited.
  benchmark::DoNotOptimize(query::query2("", statements, periods, ds));
  state.counters["indexed_events"] = static_cast<double>(await_index(ds));
  state.counters["rss_after_first_mib"] = rss_mib();
  for (auto _ : state) benchmark::DoNotOptimize(query::query2("", statements, periods, ds));
  state.counters["rss_mib"] = rss_mib();
  state.counters["days"] = days;
}

void BM_Summary_Orm(benchmark::State& state) { run_summary(state, "orm"); }
void BM_Summary_Sqlite(benchmark::State& state) { run_summary(state, "sqlite"); }

// The first query of a process: a datastore opened on the file, then one query.
void run_fresh_summary(benchmark::State& state, const std::string& method) {
  const int days = PERIOD_DAYS[static_cast<std::size_t>(state.range(0))];
  const auto statements = summary_query();
  const std::vector<std::string> periods = {period_text(days)};
  std::unique_ptr<datastore::Datastore> ds;
  for (auto _ : state) {
    ds = std::make_unique<datastore::Datastore>(datastore::find_storage_method(method),
                                                settings_of(method, state.range(1) != 0));
    benchmark::DoNotOptimize(query::query2("", statements, periods, *ds));
  }
  ds.reset();  // untimed: closing waits for the index being built
  state.counters["days"] = days;
}

void BM_FreshSummary_Orm(benchmark::State& state) { run_fresh_summary(state, "orm"); }
void BM_FreshSummary_Sqlite(benchmark::State& state) { run_fresh_summary(state, "sqlite"); }

// Indexing the three buckets of a freshly opened datastore (each read whole from the file), and
// the resident memory it adds.
void run_index_build(benchmark::State& state, const std::string& method) {
  std::unique_ptr<datastore::Datastore> ds;
  for (auto _ : state) {
    state.PauseTiming();
    ds.reset();
    malloc_trim(0);
    const double before = rss_mib();
    ds = std::make_unique<datastore::Datastore>(
        datastore::find_storage_method(method),
        datastore::StorageSettings{.filepath = db_of(method), .index = {.build_on_read = true}});
    state.ResumeTiming();
    for (const auto& b : {window_bucket(), afk_bucket(), web_bucket()}) {
      benchmark::DoNotOptimize((*ds)[b]->get_eventcount());
    }
    state.PauseTiming();
    state.counters["index_mib"] = rss_mib() - before;
    state.counters["indexed_events"] = static_cast<double>(await_index(*ds));
    state.ResumeTiming();
  }
}

void BM_IndexBuild_Orm(benchmark::State& state) { run_index_build(state, "orm"); }
void BM_IndexBuild_Sqlite(benchmark::State& state) { run_index_build(state, "sqlite"); }

// The raw baseline: every row of the three buckets in the period read through the C API with
// the given SQL (bucket, then the start and end bounds as `bind` writes them), each row's data
// parsed with nlohmann. What any program reading the same rows must at least do.
template <typename Bind>
std::size_t raw_read(sqlite3* db, const char* sql, const std::vector<std::string>& buckets,
                     Bind bind) {
  sqlite3_stmt* select = raw_prepare(db, sql);
  std::size_t rows = 0;
  for (const auto& bucket : buckets) {
    bind(select, bucket);
    std::vector<RawEvent> out;
    while (sqlite3_step(select) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 3));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select, 3));
      out.push_back({sqlite3_column_int64(select, 0), sqlite3_column_int64(select, 1),
                     sqlite3_column_int64(select, 2), Json::parse(text, text + size)});
    }
    rows += out.size();
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  return rows;
}

std::int64_t micros(core::Timestamp t) { return t.time_since_epoch().count(); }

// "YYYY-MM-DD HH:MM:SS.ffffff+00:00", the orm layout's time text.
std::string orm_time(core::Timestamp t) {
  std::string iso = core::format_iso(t);  // 2024-12-31T00:00:00+00:00 (fraction only when set)
  iso[10] = ' ';
  return iso.substr(0, 19) + ".000000+00:00";
}

// Runs the raw read of the benchmark's period on the file at `path` with `sql`, whose first
// parameter is the bucket; `bind_bounds(select, start, end)` binds the period's bounds.
template <typename BindBounds>
void run_raw_read(benchmark::State& state, const std::string& path, const char* sql,
                  BindBounds bind_bounds) {
  const int days = PERIOD_DAYS[static_cast<std::size_t>(state.range(0))];
  sqlite3* db = raw_open(path);
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = raw_read(db, sql, {window_bucket(), afk_bucket(), web_bucket()},
                    [&](sqlite3_stmt* s, const std::string& bucket) {
                      sqlite3_bind_text(s, 1, bucket.c_str(), -1, SQLITE_TRANSIENT);
                      bind_bounds(s, END - std::chrono::days(days), END);
                    });
  }
  sqlite3_close_v2(db);
  state.counters["days"] = days;
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_RawRead_Sqlite(benchmark::State& state) {
  run_raw_read(state, year_db(),
               "SELECT e.id, e.starttime, e.endtime, e.datastr FROM events e "
               "JOIN buckets b ON b.rowid = e.bucketrow WHERE b.id = ? "
               "AND e.endtime >= ? AND e.starttime <= ? ORDER BY e.endtime DESC",
               [](sqlite3_stmt* s, core::Timestamp start, core::Timestamp end) {
                 sqlite3_bind_int64(s, 2, micros(start));
                 sqlite3_bind_int64(s, 3, micros(end));
               });
}

void BM_RawRead_Orm(benchmark::State& state) {
  run_raw_read(state, orm_year_db(),
               "SELECT id, timestamp, duration, datastr FROM eventmodel "
               "WHERE +bucket_id = (SELECT key FROM bucketmodel WHERE id = ?) "
               "AND timestamp >= ? AND timestamp <= ? ORDER BY timestamp DESC",
               [](sqlite3_stmt* s, core::Timestamp start, core::Timestamp end) {
                 sqlite3_bind_text(s, 2, orm_time(start).c_str(), -1, SQLITE_TRANSIENT);
                 sqlite3_bind_text(s, 3, orm_time(end).c_str(), -1, SQLITE_TRANSIENT);
               });
}

// The year's event count of the window bucket through the datastore, beside a raw count(*).
void BM_CountYear_Orm(benchmark::State& state) {
  auto& ds = year_datastore("orm", state.range(0) != 0);
  (void)ds[window_bucket()]->get_eventcount();
  await_index(ds);
  auto bucket = ds[window_bucket()];
  const core::Timestamp start = END - std::chrono::days(366);
  std::int64_t n = 0;
  for (auto _ : state) n = bucket->get_eventcount(start, END);
  state.counters["events"] = static_cast<double>(n);
}

void BM_CountYear_OrmRaw(benchmark::State& state) {
  sqlite3* db = raw_open(orm_year_db());
  sqlite3_stmt* count = raw_prepare(db,
                                    "SELECT count(*) FROM eventmodel "
                                    "WHERE +bucket_id = (SELECT key FROM bucketmodel WHERE id = ?) "
                                    "AND timestamp >= ? AND timestamp <= ?");
  const std::string bucket = window_bucket();
  const std::string start = orm_time(END - std::chrono::days(366));
  const std::string end = orm_time(END);
  std::int64_t n = 0;
  for (auto _ : state) {
    sqlite3_bind_text(count, 1, bucket.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(count, 2, start.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(count, 3, end.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(count) == SQLITE_ROW) n = sqlite3_column_int64(count, 0);
    sqlite3_reset(count);
  }
  sqlite3_finalize(count);
  sqlite3_close_v2(db);
  state.counters["events"] = static_cast<double>(n);
}

// Each period without and with the in-memory index.
void periods(benchmark::internal::Benchmark* b) {
  for (int indexed : {0, 1}) {
    for (int i = 0; i < static_cast<int>(PERIOD_DAYS.size()); ++i) b->Args({i, indexed});
  }
  b->ArgNames({"period", "indexed"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void raw_periods(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < static_cast<int>(PERIOD_DAYS.size()); ++i) b->Arg(i);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Summary_Orm)->Apply(periods);
BENCHMARK(BM_Summary_Sqlite)->Apply(periods);
BENCHMARK(BM_Weeks_Orm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Weeks_Sqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_YearView_Orm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_YearView_Sqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawRead_Orm)->Apply(raw_periods);
BENCHMARK(BM_RawRead_Sqlite)->Apply(raw_periods);
BENCHMARK(BM_FreshSummary_Orm)->Apply(periods)->Iterations(1);
BENCHMARK(BM_FreshSummary_Sqlite)->Apply(periods)->Iterations(1);
BENCHMARK(BM_IndexBuild_Orm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IndexBuild_Sqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CountYear_Orm)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("indexed")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CountYear_OrmRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace hl::bench

// As the server runs: with its allocator settings.
int main(int argc, char** argv) {
  hl::server::apply_allocator_settings(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

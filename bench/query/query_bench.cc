// The Activity view's summary query over a year of stored data (about 4 million events in three
// buckets) on the "orm" and "sqlite" methods, for a day, a week, 30 days and the year, beside the
// raw reading of the same rows (the raw C API stepping through them and parsing each row's data).
// Also the year's event count beside a raw count(*), and the first query on a fresh datastore.
//
//   HL_BENCH_CACHE=/tmp/hl-bench build/bin/query_bench --benchmark_filter=Summary
#include <benchmark/benchmark.h>

#include <array>
#include <fstream>

#include "bench/storage/fixtures.h"
#include "bench/transform/rules.h"
#include "datastore/datastore.h"
#include "query/query2.h"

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

datastore::Datastore& year_datastore(const std::string& method) {
  static datastore::Datastore orm(datastore::find_storage_method("orm"),
                                  {.filepath = orm_year_db()});
  static datastore::Datastore sqlite(datastore::find_storage_method("sqlite"),
                                     {.filepath = year_db()});
  return method == "orm" ? orm : sqlite;
}

// What the dashboard's Activity view sends for one host's window, afk and browser buckets
// (webui/src/query.ts: summaryQuery), with the first thirty of the benchmark rules.
std::vector<std::string> summary_query() {
  Json rules = Json::array();
  const Json all = fifty_rules();
  for (int i = 0; i < RULES; ++i) rules.push_back(all[i]);
  const auto bucket = [](const std::string& id) { return "query_bucket(\"" + id + "\")"; };
  const std::string top = std::to_string(TOP);
  return {"active = flood(" + bucket(window_bucket()) + ");",
          "afk = flood(" + bucket(afk_bucket()) + ");",
          "present = filter_keyvals(afk, \"status\", [\"not-afk\"]);",
          "active = filter_period_intersect(active, present);",
          "active = categorize(active, " + query_literal(rules) + ");",
          "web = flood(" + bucket(web_bucket()) + ");",
          "web = filter_period_intersect(web, present);",
          "web = split_url_events(web);",
          "RETURN = {\"duration\": sum_durations(active), "
          "\"apps\": limit_events(sort_by_duration(merge_events_by_keys(active, [\"app\"])), " +
              top +
              "), "
              "\"titles\": limit_events(sort_by_duration(merge_events_by_keys(active, [\"app\", "
              "\"title\"])), " +
              top +
              "), "
              "\"categories\": sort_by_duration(merge_events_by_keys(active, [\"$category\"])), "
              "\"domains\": limit_events(sort_by_duration(merge_events_by_keys(web, "
              "[\"$domain\"])), " +
              top + "), \"web_duration\": sum_durations(web)};"};
}

void run_summary(benchmark::State& state, const std::string& method) {
  const int days = PERIOD_DAYS[static_cast<std::size_t>(state.range(0))];
  auto& ds = year_datastore(method);
  const auto statements = summary_query();
  const std::vector<std::string> periods = {period_text(days)};
  // Once untimed: the first query of a datastore also opens it (BM_FreshSummary_* measure that).
  benchmark::DoNotOptimize(query::query2("", statements, periods, ds));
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
  for (auto _ : state) {
    datastore::Datastore ds(datastore::find_storage_method(method), {.filepath = db_of(method)});
    benchmark::DoNotOptimize(query::query2("", statements, periods, ds));
  }
  state.counters["days"] = days;
}

void BM_FreshSummary_Orm(benchmark::State& state) { run_fresh_summary(state, "orm"); }
void BM_FreshSummary_Sqlite(benchmark::State& state) { run_fresh_summary(state, "sqlite"); }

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
  auto bucket = year_datastore("orm")[window_bucket()];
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

void periods(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < static_cast<int>(PERIOD_DAYS.size()); ++i) b->Arg(i);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Summary_Orm)->Apply(periods);
BENCHMARK(BM_Summary_Sqlite)->Apply(periods);
BENCHMARK(BM_RawRead_Orm)->Apply(periods);
BENCHMARK(BM_RawRead_Sqlite)->Apply(periods);
BENCHMARK(BM_FreshSummary_Orm)->Apply(periods)->Iterations(1);
BENCHMARK(BM_FreshSummary_Sqlite)->Apply(periods)->Iterations(1);
BENCHMARK(BM_CountYear_Orm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountYear_OrmRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace hl::bench

BENCHMARK_MAIN();

// The read path on a year-sized database (about 4 million events): get_events of one bucket's
// whole year and of one day of all three buckets, and get_eventcount; each beside the raw C API
// running the same SQL with the same bounds, decoding the same rows and parsing the same JSON.
#include <benchmark/benchmark.h>

#include "bench/storage/fixtures.h"
#include "datastore/datastore.h"
#include "datastore/internal/sqlite_schema.h"

namespace hl::bench {
namespace {

namespace internal = datastore::internal;

using Bounds = std::pair<std::optional<core::Timestamp>, std::optional<core::Timestamp>>;

std::int64_t micros(core::Timestamp t) { return t.time_since_epoch().count(); }

// A day in the middle of the year (a Wednesday): the bounds a client asks for, and the bounds
// after Bucket.get's rounding, which the raw baseline binds.
const core::Timestamp DAY_START = core::parse_iso8601("2024-06-12T00:00:00Z").to_utc();
const core::Timestamp DAY_END = core::parse_iso8601("2024-06-12T23:59:59.999Z").to_utc();

datastore::Datastore& year_datastore() {
  static datastore::Datastore ds(datastore::find_storage_method("sqlite"), {.filepath = year_db()});
  return ds;
}

// The raw baseline: the storage's SELECT, rows decoded into structs with parsed data. With
// `end_limit` it runs the bounded form, which also binds the end plus the bucket's longest event.
std::vector<RawEvent> raw_get_events(sqlite3_stmt* select, const std::string& bucket,
                                     std::int64_t start, std::int64_t end,
                                     std::optional<std::int64_t> end_limit = std::nullopt) {
  int index = 1;
  sqlite3_bind_text(select, index++, bucket.data(), static_cast<int>(bucket.size()), SQLITE_STATIC);
  sqlite3_bind_int64(select, index++, start);
  if (end_limit) sqlite3_bind_int64(select, index++, *end_limit);
  sqlite3_bind_int64(select, index++, end);
  sqlite3_bind_int64(select, index, -1);
  std::vector<RawEvent> out;
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 3));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select, 3));
    out.push_back({sqlite3_column_int64(select, 0), sqlite3_column_int64(select, 1),
                   sqlite3_column_int64(select, 2), core::Json::parse(text, text + size)});
  }
  if (rc != SQLITE_DONE) std::abort();
  sqlite3_reset(select);
  return out;
}

struct Raw {
  Raw() : db(raw_open(year_db())) {
    select = raw_prepare(db, internal::SQL_GET_EVENTS);
    select_between = raw_prepare(db, internal::SQL_GET_EVENTS_BETWEEN);
    count_between = raw_prepare(db, internal::SQL_COUNT_EVENTS_BETWEEN);
  }
  ~Raw() {
    for (auto* stmt : {select, select_between, count_between}) sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
  }
  // The bucket's longest event: how far back a bounded read must reach.
  std::int64_t longest(const std::string& bucket) {
    sqlite3_stmt* max = raw_prepare(db,
                                    "SELECT max(endtime - starttime) FROM events "
                                    "WHERE bucketrow = (SELECT rowid FROM buckets WHERE id = ?)");
    sqlite3_bind_text(max, 1, bucket.data(), static_cast<int>(bucket.size()), SQLITE_STATIC);
    const std::int64_t found = sqlite3_step(max) == SQLITE_ROW ? sqlite3_column_int64(max, 0) : 0;
    sqlite3_finalize(max);
    return found;
  }
  sqlite3* db;
  sqlite3_stmt* select;
  sqlite3_stmt* select_between;
  sqlite3_stmt* count_between;
};

void BM_GetEvents_Year(benchmark::State& state) {
  auto bucket = year_datastore()[window_bucket()];
  std::size_t n = 0;
  for (auto _ : state) {
    const core::EventList events = bucket->get(-1);
    n = events.size();
  }
  state.counters["events"] = static_cast<double>(n);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void BM_GetEvents_Year_Raw(benchmark::State& state) {
  Raw raw;
  std::size_t n = 0;
  for (auto _ : state) {
    const auto events =
        raw_get_events(raw.select, window_bucket(), 0, datastore::SqliteStorage::MAX_TIMESTAMP);
    n = events.size();
  }
  state.counters["events"] = static_cast<double>(n);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void BM_GetEvents_Day(benchmark::State& state) {
  auto& ds = year_datastore();
  const std::shared_ptr<datastore::Bucket> buckets[] = {ds[window_bucket()], ds[afk_bucket()],
                                                        ds[web_bucket()]};
  for (const auto& bucket : buckets) (void)bucket->get_eventcount(DAY_START, DAY_END);  // warm
  std::size_t n = 0;
  for (auto _ : state) {
    n = 0;
    for (const auto& bucket : buckets) n += bucket->get(-1, DAY_START, DAY_END).size();
  }
  state.counters["events"] = static_cast<double>(n);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void BM_GetEvents_Day_Raw(benchmark::State& state) {
  Raw raw;
  const std::int64_t start = micros(core::floor_to_millis(DAY_START));
  const std::int64_t end = micros(datastore::round_end_bound(DAY_END));
  std::vector<std::pair<std::string, std::int64_t>> buckets;
  for (const auto& bucket : {window_bucket(), afk_bucket(), web_bucket()}) {
    buckets.emplace_back(bucket, end + raw.longest(bucket));
  }
  std::size_t n = 0;
  for (auto _ : state) {
    n = 0;
    for (const auto& [bucket, end_limit] : buckets) {
      n += raw_get_events(raw.select_between, bucket, start, end, end_limit).size();
    }
  }
  state.counters["events"] = static_cast<double>(n);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// Whole year (no bounds) and the middle day, as Args 0 and 1.
Bounds count_bounds(std::int64_t which) {
  if (which == 0) return {};
  return {DAY_START, DAY_END};
}

void BM_GetEventcount(benchmark::State& state) {
  auto bucket = year_datastore()[window_bucket()];
  const auto [start, end] = count_bounds(state.range(0));
  (void)bucket->get_eventcount(start, end);  // learns the bucket's longest event, as raw does
  std::int64_t n = 0;
  for (auto _ : state) n = bucket->get_eventcount(start, end);
  state.counters["count"] = static_cast<double>(n);
}

// The whole year: a plain count(*) of the bucket's rows; the day: the storage's SQL.
void BM_GetEventcount_Raw(benchmark::State& state) {
  Raw raw;
  const auto [start, end] = count_bounds(state.range(0));
  sqlite3_stmt* all = raw_prepare(
      raw.db,
      "SELECT count(*) FROM events WHERE bucketrow = (SELECT rowid FROM buckets WHERE id = ?)");
  const std::string bucket = window_bucket();
  sqlite3_stmt* count = start ? raw.count_between : all;
  sqlite3_bind_text(count, 1, bucket.data(), static_cast<int>(bucket.size()), SQLITE_STATIC);
  if (start) {
    sqlite3_bind_int64(count, 2, micros(*start));
    sqlite3_bind_int64(count, 3, micros(*end) + raw.longest(bucket));
    sqlite3_bind_int64(count, 4, micros(*end));
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    n = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
    sqlite3_reset(count);
  }
  sqlite3_finalize(all);
  state.counters["count"] = static_cast<double>(n);
}

BENCHMARK(BM_GetEvents_Year)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_GetEvents_Year_Raw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_GetEvents_Day)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetEvents_Day_Raw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetEventcount)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_GetEventcount_Raw)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace hl::bench

BENCHMARK_MAIN();

// The write path: heartbeats (replace_last and insert_one under lazy commit) through the
// Datastore, and insert_many of 100,000 events; each beside the raw C API running the same SQL
// with the same values and the same commit rhythm (a commit after 51 statements).
#include <benchmark/benchmark.h>

#include "bench/storage/fixtures.h"
#include "datastore/datastore.h"
#include "datastore/internal/sqlite_schema.h"

namespace hl::bench {
namespace {

using namespace std::chrono_literals;
namespace internal = datastore::internal;

// Base time of the heartbeats: the insert benchmarks start event i at START + i seconds, while the
// replace benchmarks keep START and let only the duration grow.
const core::Timestamp START = core::parse_iso8601("2024-06-01T09:00:00Z").to_utc();

// Both sides of a heartbeat pair use this one payload, so the cost of turning it into text is the
// same in each.
core::Json heartbeat_data() {
  return {{"app", "Code"}, {"title", "storage.cc - hourlight - Code"}};
}

// The plain tick count with no conversion, so the result is in microseconds only while
// core::Timestamp ticks in microseconds.
std::int64_t micros(core::Timestamp t) { return t.time_since_epoch().count(); }

// A raw database with the storage's schema and one bucket; returns the connection.
sqlite3* raw_database(const std::string& path) {
  sqlite3* db = raw_open(path);
  // Tables come before the indexes that refer to them. SQLite can't switch to WAL inside a
  // transaction, so callers issue their first BEGIN only after this function has returned.
  for (const char* sql : {internal::CREATE_BUCKETS_TABLE, internal::CREATE_EVENTS_TABLE,
                          internal::INDEX_BUCKETS_TABLE_ID, internal::INDEX_EVENTS_TABLE_STARTTIME,
                          internal::INDEX_EVENTS_TABLE_ENDTIME, "PRAGMA journal_mode=WAL;"}) {
    raw_exec(db, sql);
  }
  // The heartbeat benchmarks bind 'hb' as the bucket of their events, so this row has to exist
  // before their first insert. The bulk benchmark adds buckets of its own.
  raw_exec(db,
           "INSERT INTO buckets(id, name, type, client, hostname, created, datastr) VALUES "
           "('hb', NULL, 'currentwindow', 'w', 'host', '2024-06-01T00:00:00+00:00', '{}')");
  return db;
}

// Binds start, end and the data text as the storage does, then the rest.
void raw_bind_event(sqlite3_stmt* stmt, int first, const core::Event& e) {
  // Fills parameters first to first + 2. The insert passes 2 because its parameter 1 is the bucket
  // id; the replace passes 1 and has the bucket id at 4.
  sqlite3_bind_int64(stmt, first, micros(e.timestamp()));
  sqlite3_bind_int64(stmt, first + 1, micros(e.end()));
  const std::string text = core::dump_spaced(e.data());  // the same bytes the storage writes
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `text` is gone before
  // the caller steps the statement.
  sqlite3_bind_text(stmt, first + 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void step_and_reset(sqlite3* db, sqlite3_stmt* stmt) {
  // The statements run here return no rows, so SQLITE_DONE is the one good result; anything else
  // ends the process rather than timing failed writes.
  if (sqlite3_step(stmt) != SQLITE_DONE) {
    std::fprintf(stderr, "step: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
  // A stepped statement must be reset before new values can be bound to it. The reset leaves the
  // old bindings in place.
  sqlite3_reset(stmt);
}

// The lazy-commit rhythm: a commit once more than 50 statements are pending.
struct RawLazyCommit {
  // Borrowed: the benchmark that made the connection also closes it.
  sqlite3* db;
  int pending = 0;
  // Call once after each statement, with a transaction already open.
  void counted() {
    // Calls 1 to 50 only count; the 51st makes pending 51, which commits and starts again from 0.
    if (++pending > 50) {
      raw_exec(db, "COMMIT");
      // Reopening at once means a transaction is open whenever the loop ends, so the final COMMIT
      // of each benchmark has one to close, even with nothing pending.
      raw_exec(db, "BEGIN");
      pending = 0;
    }
  }
};

void BM_Heartbeat_ReplaceLast(benchmark::State& state) {
  datastore::Datastore ds(datastore::find_storage_method("sqlite"),
                          {.filepath = scratch_db("hb-replace")});
  auto bucket = ds.create_bucket("hb", "currentwindow", "w", "host", core::DateTime::utc(START));
  core::Event e(START, 0s, heartbeat_data());
  // replace_last needs an event to replace. A copy goes in, so the later set_duration calls on `e`
  // don't touch the object handed over here.
  bucket->insert(core::copy_event(e));
  std::int64_t i = 0;
  for (auto _ : state) {
    // Each pass writes a different end: the third sets 3 s, so the event then ends at START + 3 s.
    e.set_duration(std::chrono::seconds{++i});
    bucket->replace_last(e);
  }
  // The timer stops when the loop ends, so this flush isn't measured, just as the last COMMIT of
  // the raw version isn't.
  ds.flush();
  state.SetItemsProcessed(state.iterations());
}

void BM_Heartbeat_ReplaceLast_Raw(benchmark::State& state) {
  sqlite3* db = raw_database(scratch_db("hb-replace-raw"));
  core::Event e(START, 0s, heartbeat_data());
  // Opened before the first insert, so that row is committed together with the first batch of
  // replaces.
  raw_exec(db, "BEGIN");
  sqlite3_stmt* insert = raw_prepare(db, internal::SQL_INSERT_EVENT);
  sqlite3_bind_text(insert, 1, "hb", -1, SQLITE_STATIC);
  raw_bind_event(insert, 2, e);
  step_and_reset(db, insert);
  sqlite3_stmt* replace = raw_prepare(db, internal::SQL_REPLACE_LAST_EVENT);
  RawLazyCommit commit{db};
  std::int64_t i = 0;
  for (auto _ : state) {
    e.set_duration(std::chrono::seconds{++i});
    raw_bind_event(replace, 1, e);
    // The bucket id follows start, end and data, which take parameters 1 to 3. The literal
    // outlives the statement, so SQLITE_STATIC needs no copy.
    sqlite3_bind_text(replace, 4, "hb", 2, SQLITE_STATIC);
    step_and_reset(db, replace);
    commit.counted();
  }
  raw_exec(db, "COMMIT");
  // Statements are finalized before the close, since sqlite3_close_v2 keeps a connection alive
  // while any of its statements remain.
  sqlite3_finalize(insert);
  sqlite3_finalize(replace);
  sqlite3_close_v2(db);
  state.SetItemsProcessed(state.iterations());
}

void BM_Heartbeat_InsertOne(benchmark::State& state) {
  datastore::Datastore ds(datastore::find_storage_method("sqlite"),
                          {.filepath = scratch_db("hb-insert")});
  auto bucket = ds.create_bucket("hb", "currentwindow", "w", "host", core::DateTime::utc(START));
  std::int64_t i = 0;
  for (auto _ : state) {
    // Building the event is part of the timed work here and in the raw loop. Starts are 1 s apart
    // and each event lasts 1 s, so every event ends where the next begins.
    bucket->insert(core::make_event(START + std::chrono::seconds{++i}, 1s, heartbeat_data()));
  }
  ds.flush();
  state.SetItemsProcessed(state.iterations());
}

void BM_Heartbeat_InsertOne_Raw(benchmark::State& state) {
  sqlite3* db = raw_database(scratch_db("hb-insert-raw"));
  sqlite3_stmt* insert = raw_prepare(db, internal::SQL_INSERT_EVENT);
  raw_exec(db, "BEGIN");
  RawLazyCommit commit{db};
  std::int64_t i = 0;
  for (auto _ : state) {
    const core::Event e(START + std::chrono::seconds{++i}, 1s, heartbeat_data());
    sqlite3_bind_text(insert, 1, "hb", 2, SQLITE_STATIC);
    raw_bind_event(insert, 2, e);
    step_and_reset(db, insert);
    // Reading the new row id belongs to the timed work; DoNotOptimize consumes the value, which
    // nothing else uses.
    benchmark::DoNotOptimize(sqlite3_last_insert_rowid(db));
    commit.counted();
  }
  raw_exec(db, "COMMIT");
  sqlite3_finalize(insert);
  sqlite3_close_v2(db);
  state.SetItemsProcessed(state.iterations());
}

constexpr std::size_t BULK = 100'000;

void BM_InsertMany_100k(benchmark::State& state) {
  // Built once before the loop, so generating the events isn't timed, and the same list goes into
  // each new bucket.
  const core::EventList events = window_events(BULK);
  datastore::Datastore ds(datastore::find_storage_method("sqlite"),
                          {.filepath = scratch_db("bulk")});
  int n = 0;
  for (auto _ : state) {
    // Each pass fills a fresh bucket (bulk0, bulk1, ...) created with the timer paused, in a
    // database that keeps the rows of earlier passes.
    state.PauseTiming();
    auto bucket = ds.create_bucket("bulk" + std::to_string(n++), "currentwindow", "w", "host",
                                   core::DateTime::utc(START));
    state.ResumeTiming();
    bucket->insert(events);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(BULK));
}

void BM_InsertMany_100k_Raw(benchmark::State& state) {
  const core::EventList events = window_events(BULK);
  sqlite3* db = raw_database(scratch_db("bulk-raw"));
  sqlite3_stmt* insert = raw_prepare(db, internal::SQL_INSERT_EVENT);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string id = "bulk" + std::to_string(n++);
    sqlite3_stmt* create = raw_prepare(
        db,
        "INSERT INTO buckets(id, name, type, client, hostname, created, datastr) VALUES "
        "(?, NULL, 'currentwindow', 'w', 'host', '2024-06-01T00:00:00+00:00', '{}')");
    // `id` lives until the end of the pass, beyond each step that reads it, so SQLITE_STATIC is
    // enough here and in the insert loop.
    sqlite3_bind_text(create, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    // Runs outside an explicit transaction, so SQLite commits it by itself while the timer is
    // still paused.
    step_and_reset(db, create);
    sqlite3_finalize(create);
    state.ResumeTiming();
    // One transaction holds all the inserts of the pass; without it SQLite would commit after each
    // row. The COMMIT falls inside the timed part.
    raw_exec(db, "BEGIN");
    for (const auto& e : events) {
      sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      raw_bind_event(insert, 2, *e);
      step_and_reset(db, insert);
    }
    raw_exec(db, "COMMIT");
  }
  sqlite3_finalize(insert);
  sqlite3_close_v2(db);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(BULK));
}

// UseRealTime bases the results on wall-clock time, which includes waiting for the disk; CPU time
// would leave that out.
BENCHMARK(BM_Heartbeat_ReplaceLast)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Heartbeat_ReplaceLast_Raw)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Heartbeat_InsertOne)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Heartbeat_InsertOne_Raw)->UseRealTime()->MinTime(2.0);
// A fixed count keeps the database bounded: 5 passes of 100,000 events leave 500,000 rows.
BENCHMARK(BM_InsertMany_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_InsertMany_100k_Raw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace hl::bench

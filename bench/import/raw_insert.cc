// The raw baseline of bench/import/run.sh: reads an export document, turns its events into the
// rows a storage method keeps (untimed), creates an empty database of that method's layout, then
// times inserting the rows with the SQLite C API alone: one prepared statement, bound values, one
// transaction. Prints "rows seconds rows_per_second".
//
//   hl-import-raw sqlite|orm export.json scratch.db
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bucket_record.h"
#include "core/json.h"
#include "core/models.h"
#include "datastore/internal/orm_text.h"
#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"

namespace {

using hl::core::Json;

// One event with the columns of both layouts, converted beforehand so that the timed loop only
// binds and steps.
struct Row {
  std::int64_t bucket;
  std::int64_t start;  // sqlite: microseconds
  std::int64_t end;
  std::string time_text;  // orm
  double seconds;         // orm
  std::string data;
};

// Ends the program on any result other than OK, DONE or ROW, printing the connection's latest
// error message.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hl-import-raw sqlite|orm export.json scratch.db\n");
    return 2;
  }
  const std::string method = argv[1];
  // Any other method name selects the sqlite layout.
  const bool orm = method == "orm";
  Json doc;
  {
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    doc = Json::parse(text.str());
  }
  // The layout, with its indexes, made by the storage itself; bucket keys are 1, 2, ...
  {
    // The storage lives only in this block, so it is destroyed before the file is opened again
    // through the C API below.
    hl::datastore::StorageSettings settings{.filepath = argv[3], .enable_lazy_commit = false};
    std::unique_ptr<hl::datastore::AbstractStorage> storage;
    if (orm) {
      storage = std::make_unique<hl::datastore::OrmStorage>(settings);
    } else {
      storage = std::make_unique<hl::datastore::SqliteStorage>(settings);
    }
    for (const auto& record : doc["buckets"]) {
      storage->create_bucket(
          hl::core::BucketRecord::from_json(record, hl::core::RecordMembers::without_extras));
    }
  }
  std::vector<Row> rows;
  std::int64_t key = 0;
  // Must visit the buckets in the same order as the creation loop above, since the counter stands
  // in for the keys the database assigned: the first bucket's events get 1, the second's 2.
  for (const auto& [id, record] : doc["buckets"].items()) {
    ++key;
    for (const auto& object : record["events"]) {
      const hl::core::Event e = hl::core::Event::from_json(object);
      rows.push_back(
          {key, e.timestamp().time_since_epoch().count(), e.end().time_since_epoch().count(),
           orm ? hl::datastore::internal::datetime_text(e.timestamp()) : std::string(),
           hl::core::duration_to_seconds(e.duration()), hl::core::dump_spaced(e.data())});
    }
  }
  // Frees the parsed document before the timing starts; the rows hold what is still needed.
  doc = Json();

  sqlite3* db = nullptr;
  check(sqlite3_open(argv[3], &db), db);
  sqlite3_stmt* insert = nullptr;
  const char* sql = orm ? "INSERT INTO eventmodel (bucket_id, timestamp, duration, datastr) "
                          "VALUES (?, ?, ?, ?)"
                        : "INSERT INTO events(bucketrow, starttime, endtime, datastr) "
                          "VALUES (?, ?, ?, ?)";
  // Prepared once, outside the timed part. The persistent flag tells SQLite that the statement
  // will be kept and reused many times.
  check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr), db);
  const auto started = std::chrono::steady_clock::now();
  // Without an explicit transaction SQLite would commit after each insert, and the commits would
  // dominate the time.
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  for (const Row& r : rows) {
    sqlite3_bind_int64(insert, 1, r.bucket);
    if (orm) {
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so that copy is part of the
      // measured time.
      sqlite3_bind_text(insert, 2, r.time_text.data(), static_cast<int>(r.time_text.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, r.seconds);
    } else {
      sqlite3_bind_int64(insert, 2, r.start);
      sqlite3_bind_int64(insert, 3, r.end);
    }
    sqlite3_bind_text(insert, 4, r.data.data(), static_cast<int>(r.data.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(insert), db);
    // A stepped statement has to be reset before new values can be bound for the next row.
    sqlite3_reset(insert);
  }
  // The commit is inside the timed part, so the cost of writing the transaction out counts.
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  sqlite3_finalize(insert);
  sqlite3_close(db);
  std::printf("%zu %.2f %.0f\n", rows.size(), seconds, rows.size() / seconds);
  return 0;
}

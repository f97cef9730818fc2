/*
 * Supplies the storage benchmarks with input data and thin SQLite helpers that abort on failure. A
 * year database is generated day by day through the storage class given as template argument, then
 * reused by path for the rest of the process. Scratch paths are queued for a single exit handler
 * that deletes them, while databases in the cache directory stay for later runs.
 */
#include "bench/storage/fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "bench/gen/generator.h"
#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"

namespace hl::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::sys_days FIRST_DAY{std::chrono::year{2024} / 1 / 1};

std::vector<std::string>& removals() {
  static auto* paths = new std::vector<std::string>;  // outlives the exit handler
  return *paths;
}

// The handler is registered once and reads the list only at exit, so paths added later are covered
// too. The error_code overload keeps a missing file from throwing.
void remove_at_exit(const std::string& path) {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] {
      std::error_code ec;
      for (const auto& p : removals()) {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(p + suffix, ec);
      }
    });
  });
  removals().push_back(path);
}

template <typename Storage>
void build_year(const std::string& path) {
  std::cerr << "Building the year database " << path << " (once)..." << std::endl;
  // Building under another name means an interrupted build never leaves a file at the final path,
  // where cached_year_db would take it as complete.
  const std::string partial = path + ".partial";
  fs::remove(partial);
  {
    // The inner scope destroys the storage before the rename below.
    Storage storage({.filepath = partial});
    const auto infos = gen::bucket_infos(YEAR_HOST);
    for (const auto& info : infos) {
      storage.create_bucket({.id = info.id,
                             .type = info.type,
                             .client = info.client,
                             .hostname = YEAR_HOST,
                             .created = "2024-01-01T00:00:00+00:00"});
    }
    for (int d = 0; d < YEAR_DAYS; ++d) {
      const gen::DayActivity day = gen::simulate_day(FIRST_DAY + std::chrono::days{d}, 1);
      // Same order as bucket_infos: index 0 is window, 1 afk, 2 web, as the bucket functions below
      // also assume.
      const std::vector<core::Event>* lists[] = {&day.window, &day.afk, &day.web};
      for (std::size_t b = 0; b < infos.size(); ++b) {
        core::EventList events;
        events.reserve(lists[b]->size());
        for (const auto& e : *lists[b]) events.push_back(core::copy_event(e));
        storage.insert_many(infos[b].id, events);
      }
    }
  }
  fs::rename(partial, path);
}

template <typename Storage>
std::string cached_year_db(const std::string& file_name) {
  std::string p;
  if (const char* cache = std::getenv("HL_BENCH_CACHE"); cache && *cache) {
    fs::create_directories(cache);
    p = (fs::path(cache) / file_name).string();
    // Only the file name is checked, so a change to the generated data needs a new name in the
    // callers.
    if (fs::exists(p)) return p;
  } else {
    p = scratch_db("year");
  }
  build_year<Storage>(p);
  return p;
}

}  // namespace

const std::string& year_db() {
  static const std::string path = cached_year_db<datastore::SqliteStorage>(
      "year-" + std::to_string(YEAR_DAYS) + "d-seed1.v1.db");
  return path;
}

const std::string& orm_year_db() {
  static const std::string path = cached_year_db<datastore::OrmStorage>(
      "year-" + std::to_string(YEAR_DAYS) + "d-seed1.orm.v2.db");
  return path;
}

std::string window_bucket() { return gen::bucket_infos(YEAR_HOST)[0].id; }
std::string afk_bucket() { return gen::bucket_infos(YEAR_HOST)[1].id; }
std::string web_bucket() { return gen::bucket_infos(YEAR_HOST)[2].id; }

// The process id separates concurrent runs and the counter separates calls: the first call with
// stem "year" ends in "-year-0.db". Only the path is made here, not the file.
std::string scratch_db(const std::string& stem) {
  static int counter = 0;
  const std::string path =
      (fs::temp_directory_path() / ("hl-bench-" + std::to_string(::getpid()) + "-" + stem + "-" +
                                    std::to_string(counter++) + ".db"))
          .string();
  remove_at_exit(path);
  return path;
}

// With 3 events on each day and n = 5, it takes 3 from day 0 and 2 from day 1; n = 0 simulates
// nothing.
core::EventList window_events(std::size_t n) {
  core::EventList out;
  for (int d = 0; out.size() < n; ++d) {
    for (const auto& e : gen::simulate_day(FIRST_DAY + std::chrono::days{d}, 7).window) {
      if (out.size() == n) break;
      out.push_back(core::copy_event(e));
    }
  }
  return out;
}

sqlite3* raw_open(const std::string& path) {
  sqlite3* db = nullptr;
  // NOMUTEX drops the connection's own lock, so two threads must not use it at once. The caller
  // closes it.
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::cerr << "cannot open " << path << ": " << sqlite3_errmsg(db) << "\n";
    std::abort();
  }
  return db;
}

void raw_exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::cerr << sql << ": " << (error ? error : "?") << "\n";
    std::abort();
  }
}

// PERSISTENT tells SQLite the statement will be kept and reused; the caller finalizes it.
sqlite3_stmt* raw_prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    std::cerr << sql << ": " << sqlite3_errmsg(db) << "\n";
    std::abort();
  }
  return stmt;
}

}  // namespace hl::bench

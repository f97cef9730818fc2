// Shared pieces of the storage benchmarks: the year-sized database (built once per run, or kept
// in a cache directory), scratch files, and the raw SQLite C API baseline's row type.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/models.h"

namespace hl::bench {

// The days of the year database: 2024-01-01 to 2024-12-31, seed 1, host "bench".
inline constexpr int YEAR_DAYS = 366;
inline constexpr const char* YEAR_HOST = "bench";
[[nodiscard]] std::string window_bucket();
[[nodiscard]] std::string afk_bucket();
[[nodiscard]] std::string web_bucket();

// The path of the year database ("sqlite" method), building it on first use: in $HL_BENCH_CACHE
// when set (and reused from there by later runs), else in a temporary file removed at exit.
[[nodiscard]] const std::string& year_db();
// The same year in a database of the "orm" method's layout.
[[nodiscard]] const std::string& orm_year_db();

// A fresh path for a scratch database, removed (with its -wal and -shm) at exit.
[[nodiscard]] std::string scratch_db(const std::string& stem);

// `n` window events of generated days (oldest first), without ids.
[[nodiscard]] core::EventList window_events(std::size_t n);

// The raw baseline's decoded row: what an application using the C API directly would build.
struct RawEvent {
  std::int64_t id;
  std::int64_t start;
  std::int64_t end;
  core::Json data;
};

// Opens a connection the way the storage does (multi-thread mode); aborts on failure.
[[nodiscard]] sqlite3* raw_open(const std::string& path);
// Runs SQL without parameters; aborts on failure.
void raw_exec(sqlite3* db, const char* sql);
[[nodiscard]] sqlite3_stmt* raw_prepare(sqlite3* db, const char* sql);

}  // namespace hl::bench

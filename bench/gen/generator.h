// A deterministic, realistic stand-in for one user's tracked activity, for benchmarks, demos and
// load tests: per day a window bucket (app and title), an away-from-keyboard bucket (afk /
// not-afk) and a browser bucket (url, title), about 10,000 events in all. Every day is drawn
// from its own random stream (the seed and the date), so a day comes out the same whichever
// range it is part of.
//
//   hl::gen::DayActivity day = hl::gen::simulate_day(sys_days{2024y / 3 / 5}, 1);
//   day.window.size();   // about 7,000 events, oldest first
//
//   hl::gen::write_export(std::cout, {.days = 7, .last_day = ..., .seed = 1});
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/models.h"
#include "core/time.h"

namespace hl::gen {

struct DayActivity {
  // Each list oldest first, events without ids, none overlapping within a list.
  std::vector<core::Event> window;
  std::vector<core::Event> afk;
  std::vector<core::Event> web;
};

// The three buckets of one user.
struct BucketInfo {
  std::string id;
  std::string type;
  std::string client;
};
[[nodiscard]] std::vector<BucketInfo> bucket_infos(const std::string& host);

// One UTC day of activity. Events that would start at or after `not_after` are dropped and one
// running across it is cut there (for a day that is not over yet).
[[nodiscard]] DayActivity simulate_day(std::chrono::sys_days day, std::uint64_t seed,
                                       std::optional<core::Timestamp> not_after = std::nullopt);

struct ExportOptions {
  int days = 1;                      // how many days, ending with last_day
  std::chrono::sys_days last_day{};  // the last day (UTC)
  std::uint64_t seed = 1;
  std::string host = "hl-demo";
  std::optional<core::Timestamp> not_after;  // nothing at or after this instant
};

// Writes the export document {"buckets": {<id>: {id, name, type, client, hostname, created,
// data, events}}} with events newest first, without ids. `created` is the start of the first
// day. Streams day by day; memory use does not grow with the number of days.
void write_export(std::ostream& out, const ExportOptions& options);

}  // namespace hl::gen

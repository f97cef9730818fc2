// Helpers shared by the tests: time literals, event builders, a fixed clock, temporary
// directories and a sink that captures log records.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "core/bucket_record.h"
#include "core/log.h"
#include "core/models.h"
#include "core/time.h"

namespace hl::testing {

// The UTC instant of ISO text: ts("2021-06-20T09:30:00Z").
[[nodiscard]] core::Timestamp ts(std::string_view iso);
// Seconds as a duration: secs(2.5).
[[nodiscard]] core::Duration secs(double seconds);
// A shared event: ev("2021-06-20T09:30:00Z", 5, {{"app", "x"}}).
[[nodiscard]] core::EventPtr ev(std::string_view iso, double seconds = 0,
                                core::Json data = core::Json::object());

// A bucket record of type "t", client "c" and host "h", without name or data:
// bucket_record("b", "2021-06-20T11:30:00+02:00").
[[nodiscard]] core::BucketRecord bucket_record(std::string id,
                                               std::string created = "2021-01-01T00:00:00+00:00");

// A clock that stays where it is set.
class FixedClock : public core::Clock {
 public:
  explicit FixedClock(core::Timestamp now) : now_(now) {}
  [[nodiscard]] core::Timestamp now() const override { return now_; }
  void set(core::Timestamp now) { now_ = now; }

 private:
  core::Timestamp now_;
};

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Captures the messages of every record logged while it is alive (all loggers, at the levels
// the loggers let through).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  [[nodiscard]] std::vector<std::string> messages() const;
  // How many captured messages contain `needle`.
  [[nodiscard]] int count(std::string_view needle) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace hl::testing

namespace hl::core {
// Bucket records in test failures: their JSON form.
void PrintTo(const BucketRecord& record, std::ostream* out);
}  // namespace hl::core

/*
 * Builds test values and records log output for the tests. The value helpers stack: ev gets its
 * time from ts and its length from secs. LogCapture keeps a sink registered for its own lifetime,
 * and count searches the copy that messages returns.
 */
#include "tests/testing/testing.h"

#include <atomic>
#include <ostream>
#include <random>

namespace hl::testing {

core::Timestamp ts(std::string_view iso) { return core::parse_iso8601(iso).to_utc(); }

core::Duration secs(double seconds) { return core::seconds_to_duration(seconds); }

core::EventPtr ev(std::string_view iso, double seconds, core::Json data) {
  return core::make_event(ts(iso), secs(seconds), std::move(data));
}

core::BucketRecord bucket_record(std::string id, std::string created) {
  return {.id = std::move(id),
          .type = "t",
          .client = "c",
          .hostname = "h",
          .created = std::move(created)};
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The random number keeps test processes apart, the counter the directories within one process.
  path_ = std::filesystem::temp_directory_path() /
          ("hl-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // Clean-up errors go into `ec`; an exception leaving a destructor would end the test program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> messages() {
    std::scoped_lock lock(mutex_);
    return messages_;
  }

 protected:
  // base_sink already holds mutex_ when it calls this, so locking again here would deadlock.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    messages_.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> messages_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { core::add_root_sink(sink_); }

LogCapture::~LogCapture() { core::remove_root_sink(sink_); }

std::vector<std::string> LogCapture::messages() const { return sink_->messages(); }

int LogCapture::count(std::string_view needle) const {
  int n = 0;
  // Counts messages, not occurrences: "x x" adds 1 for the needle "x".
  for (const auto& m : messages()) n += m.find(needle) != std::string::npos;
  return n;
}

}  // namespace hl::testing

namespace hl::core {

void PrintTo(const BucketRecord& record, std::ostream* out) {
  *out << dump_spaced(record.to_json(RecordLayout::as_created));
}

}  // namespace hl::core

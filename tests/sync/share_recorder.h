// A ShareVisitor that writes down every call as one line, for comparing what files say.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "server/sync/format.h"

namespace hl::server::sync {

// The lines stand in call order, so comparing `calls` checks the order as well as the content.
struct Recorder final : ShareVisitor {
  std::vector<std::string> calls;
  void begin(const FileHeader& h) override {
    // The kind is written as its integer value, so changing the enumerators' values changes this
    // line.
    calls.push_back(
        fmt::format("begin {} {} {} {}", static_cast<int>(h.kind), h.first, h.last, h.device));
  }
  void device(const core::Json& info) override { calls.push_back("device " + info.dump()); }
  void bucket(const core::BucketRecord& r) override {
    calls.push_back("bucket " + r.to_json(core::RecordLayout::as_created).dump());
  }
  void bucket_deleted(const std::string& id) override { calls.push_back("bucket_deleted " + id); }
  void event(const std::string& b, std::int64_t id, std::int64_t start, std::int64_t duration,
             std::string_view data) override {
    // The data goes last and as received, without parsing: bucket w, id 3, start 100, duration 5
    // and data {} give "event w 3 100 5 {}".
    calls.push_back(fmt::format("event {} {} {} {} {}", b, id, start, duration, data));
  }
  void event_deleted(const std::string& b, std::int64_t id) override {
    calls.push_back(fmt::format("event_deleted {} {}", b, id));
  }
};

}  // namespace hl::server::sync

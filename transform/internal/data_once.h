// Work that depends on an event's data alone, done once per distinct data object: events that
// share one data object (as events read from storage do) all receive one changed object, which
// they share in turn. An event whose data is its own is changed in place.
//
//   DataOnce once;
//   for (const auto& e : events) once.apply(*e, [&](core::Json& data) { data["$k"] = f(*e); });
#pragma once

#include <memory>
#include <unordered_map>
#include <utility>

#include "core/models.h"

namespace hl::transform::internal {

class DataOnce {
 public:
  // Calls `change` with the event's data to change (an empty object for null data) unless an
  // event holding the same shared data object went through here before; then the event gets
  // that event's result. `change` must depend only on the data. What `change` throws passes
  // through, the event unchanged.
  template <typename Change>
  void apply(core::Event& event, Change&& change) {
    if (!event.shares_data()) {
      change(event.mutable_data());
      return;
    }
    core::SharedData data = event.share_data();
    auto it = done_.find(data.get());
    if (it == done_.end()) {
      core::Json out = data->is_null() ? core::Json::object() : *data;
      change(out);
      auto result = std::make_shared<const core::Json>(std::move(out));
      it = done_.emplace(data.get(), Entry{data, std::move(result)}).first;
    }
    event.set_shared_data(it->second.result);
  }

 private:
  struct Entry {
    core::SharedData source;  // keeps the key's object alive, so its address stays unique
    core::SharedData result;
  };
  std::unordered_map<const core::Json*, Entry> done_;
};

}  // namespace hl::transform::internal

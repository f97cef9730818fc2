// Work that depends on an event's data alone, done once per distinct data object: events that
// share one data object (as events read from storage do) all receive one changed object, which
// they share in turn. An event whose data is its own is changed in place.
//
//   DataChangeCache changes;
//   for (const auto& e : events) changes.apply(*e, [&](core::Json& data) { data["$k"] = f(*e); });
#pragma once

#include <memory>
#include <utility>

#include "core/models.h"
#include "transform/internal/address_map.h"

namespace hl::transform::internal {

class DataChangeCache {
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
    // A shared data object is looked up by its address; only the first event holding it takes
    // a reference of its own (to keep the address unique while this object lives).
    if (const Entry* done = done_.find(&event.raw_data())) {
      event.set_shared_data(done->result);
      return;
    }
    core::SharedData data = event.share_data();
    core::Json out = data->is_null() ? core::Json::object() : *data;
    change(out);
    auto result = std::make_shared<const core::Json>(std::move(out));
    const Entry& entry = done_.insert(data.get(), Entry{data, std::move(result)});
    event.set_shared_data(entry.result);
  }

 private:
  struct Entry {
    core::SharedData source;  // keeps the key's object alive, so its address stays unique
    core::SharedData result;
  };
  AddressMap<Entry> done_;
};

}  // namespace hl::transform::internal

#include "datastore/storages/abstract.h"

#include "core/errors.h"

namespace hl::datastore {

bool AbstractStorage::bucket_exists(const std::string& bucket_id) {
  return buckets().contains(bucket_id);
}

std::int64_t AbstractStorage::get_eventcount(const std::string&, std::optional<Timestamp>,
                                             std::optional<Timestamp>) {
  throw core::NotImplementedError("get_eventcount is not implemented by storage method " +
                                  std::string(sid()));
}

void AbstractStorage::insert_many(const std::string& bucket_id, const EventList& events) {
  for (const auto& event : events) insert_one(bucket_id, event);
}

bool AbstractStorage::backup(const std::string&, const BackupPacing&) { return false; }

}  // namespace hl::datastore

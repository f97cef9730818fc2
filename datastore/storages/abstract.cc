#include "datastore/storages/abstract.h"

#include <algorithm>

namespace hl::datastore {

bool AbstractStorage::bucket_exists(const std::string& bucket_id) {
  return std::ranges::any_of(buckets(),
                             [&](const BucketRecord& record) { return record.id == bucket_id; });
}

void AbstractStorage::insert_many(const std::string& bucket_id, const EventList& events) {
  for (const auto& event : events) insert_one(bucket_id, event);
}

bool AbstractStorage::backup(const std::string&, const BackupPacing&) { return false; }

}  // namespace hl::datastore

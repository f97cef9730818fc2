// IndexedStorage: imports pass through to the storage; the new buckets' indexes are dropped
// once the storage is free again (taking a bucket's lock while the import holds the storage
// would go against the lock order).
#include <vector>

#include "datastore/storages/indexed.h"

namespace hl::datastore {

class IndexedStorage::Import final : public StorageImport {
 public:
  Import(IndexedStorage& owner, std::unique_ptr<StorageImport> import)
      : owner_(owner), import_(std::move(import)) {}

  bool bucket_exists(const std::string& bucket_id) override {
    return import_->bucket_exists(bucket_id);
  }
  void create_bucket(const BucketRecord& record) override {
    import_->create_bucket(record);
    created_.push_back(record.id);
  }
  void insert(const std::string& bucket_id, std::span<const ImportedEvent> events) override {
    import_->insert(bucket_id, events);
  }
  void commit() override {
    import_->commit();
    import_.reset();  // gives the storage back
    for (const auto& id : created_) owner_.forget_index(id);
  }

 private:
  IndexedStorage& owner_;
  std::unique_ptr<StorageImport> import_;
  std::vector<std::string> created_;
};

std::unique_ptr<StorageImport> IndexedStorage::begin_import() {
  return std::make_unique<Import>(*this, storage_->begin_import());
}

}  // namespace hl::datastore

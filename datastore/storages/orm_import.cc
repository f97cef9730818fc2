// OrmStorage: bulk imports, in one transaction under the storage's mutex.
#include <map>

#include "core/errors.h"
#include "datastore/internal/orm_text.h"
#include "datastore/sqlite_db.h"
#include "datastore/storages/orm.h"

namespace hl::datastore {
namespace {

constexpr const char* SQL_INSERT =
    "INSERT INTO eventmodel (bucket_id, timestamp, duration, datastr) VALUES ";

// The insert statement for `rows` rows.
std::string insert_sql(std::size_t rows) {
  // Each row adds one group of four placeholders, so 2 rows end in "(?, ?, ?, ?), (?, ?, ?, ?)".
  // `rows` must be at least 1, because VALUES without a group is not valid SQL.
  std::string sql = SQL_INSERT;
  for (std::size_t i = 0; i < rows; ++i) sql += i == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
  return sql;
}

}  // namespace

// Holds the storage's mutex from construction to destruction, so no other operation that takes it
// can run between the import's calls. Unless commit() has succeeded, destruction undoes the whole
// import.
class OrmStorage::Import final : public StorageImport {
 public:
  explicit Import(OrmStorage& storage)
      : storage_(storage),
        lock_(storage.storage_mutex_),
        insert_chunk_(*storage.db_, insert_sql(INSERT_CHUNK), true),
        insert_one_(*storage.db_, insert_sql(1), true),
        transaction_(*storage.db_, "BEGIN IMMEDIATE") {}

  // Rolls back before refreshing the storage's bucket keys, so that the refresh no longer sees
  // this import's buckets. Should the refresh fail, the ids collected in keys_ are erased one by
  // one instead; the exception must not leave a destructor.
  ~Import() override {
    if (transaction_.committed()) return;
    transaction_.rollback();
    try {
      storage_.update_bucket_keys_locked();
    } catch (const std::exception&) {
      for (const auto& [id, key] : keys_) storage_.bucket_keys_.erase(id);
    }
  }

  bool bucket_exists(const std::string& bucket_id) override {
    return storage_.bucket_keys_.contains(bucket_id);
  }

  void create_bucket(const BucketRecord& record) override {
    storage_.create_bucket_locked(record);
    keys_[record.id] = storage_.bucket_key_locked(record.id);
  }

  void insert(const std::string& bucket_id, std::span<const ImportedEvent> events) override {
    // Only buckets made through create_bucket() are in keys_, so a bucket that existed before the
    // import is refused too.
    const auto key = keys_.find(bucket_id);
    if (key == keys_.end()) {
      throw core::NotFoundError("Bucket '" + bucket_id + "' was not created by this import");
    }
    std::size_t i = 0;
    // Full chunks go through the many-row statement and the remainder row by row. If INSERT_CHUNK
    // were 100, 250 events would take two chunk steps and 50 single ones.
    for (; i + INSERT_CHUNK <= events.size(); i += INSERT_CHUNK) {
      datastore::ResetGuard guard(insert_chunk_);
      // Row j uses parameters 4j + 1 to 4j + 4, so the second row binds 5 to 8.
      for (std::size_t j = 0; j < INSERT_CHUNK; ++j)
        bind(insert_chunk_, 4 * static_cast<int>(j), key->second, events[i + j]);
      insert_chunk_.step();
    }
    for (; i < events.size(); ++i) {
      datastore::ResetGuard guard(insert_one_);
      bind(insert_one_, 0, key->second, events[i]);
      insert_one_.step();
    }
  }

  void commit() override { transaction_.commit(); }

 private:
  static void bind(datastore::Statement& insert, int offset, std::int64_t key,
                   const ImportedEvent& e) {
    insert.bind(offset + 1, key)
        .bind(offset + 2, internal::datetime_text(e.timestamp))
        .bind(offset + 3, core::duration_to_seconds(e.duration))
        .bind(offset + 4, e.data_text);
  }

  OrmStorage& storage_;
  // Declared before the statements and the transaction: members are destroyed in reverse, so the
  // mutex is released only after those are gone.
  std::unique_lock<internal::FairMutex> lock_;
  datastore::Statement insert_chunk_;
  datastore::Statement insert_one_;
  datastore::Transaction transaction_;
  std::map<std::string, std::int64_t> keys_;  // bucket id -> key of the buckets this import made
};

std::unique_ptr<StorageImport> OrmStorage::begin_import() {
  return std::make_unique<Import>(*this);
}

}  // namespace hl::datastore

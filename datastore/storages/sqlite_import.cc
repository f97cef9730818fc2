// SqliteStorage: bulk imports, in one transaction under the storage's mutex.
#include <map>

#include "core/errors.h"
#include "datastore/internal/sqlite_schema.h"
#include "datastore/sqlite_db.h"
#include "datastore/storages/sqlite.h"

namespace hl::datastore {

// One bulk import that holds the storage's mutex from construction to destruction. Unless commit()
// has succeeded, destruction rolls back every bucket and event added. Member order matters: the
// lock comes before any use of the connection, and reverse destruction ends the transaction before
// releasing the mutex.
class SqliteStorage::Import final : public StorageImport {
 public:
  explicit Import(SqliteStorage& storage)
      : storage_(storage),
        lock_(storage.storage_mutex_),
        insert_(*storage.db_,
                "INSERT INTO events(bucketrow, starttime, endtime, datastr) VALUES (?, ?, ?, ?)",
                true),
        transaction_(begin(storage)) {}

  ~Import() override {
    if (transaction_.committed()) return;
    transaction_.rollback();
    // The rollback removed these buckets' rows, so their max_duration_ entries must go too. lock_
    // is still held while the destructor's body runs.
    for (const auto& [id, row] : rows_) storage_.max_duration_.erase(id);
    storage_.last_commit_ = storage_.clock_.now();
    storage_.num_uncommitted_statements_ = 0;
  }

  bool bucket_exists(const std::string& bucket_id) override {
    Statement& select = storage_.statements_->bucket_exists;
    datastore::ResetGuard guard(select);
    select.bind(1, bucket_id);
    return select.step();
  }

  void create_bucket(const BucketRecord& record) override {
    storage_.create_bucket_locked(record);
    // Read straight after the creation, because another insert on this connection would change the
    // value.
    rows_[record.id] = storage_.db_->last_insert_rowid();
  }

  void insert(const std::string& bucket_id, std::span<const ImportedEvent> events) override {
    const auto row = rows_.find(bucket_id);
    // Only buckets created through this object are accepted; one that was already in the database
    // is refused as well.
    if (row == rows_.end()) {
      throw core::NotFoundError("Bucket '" + bucket_id + "' was not created by this import");
    }
    for (const ImportedEvent& e : events) {
      // The one prepared insert serves every event, so it is reset at the end of each pass.
      datastore::ResetGuard guard(insert_);
      insert_.bind(1, row->second)
          .bind(2, std::int64_t{e.timestamp.time_since_epoch().count()})
          .bind(3, std::int64_t{(e.timestamp + e.duration).time_since_epoch().count()})
          .bind(4, e.data_text);
      insert_.step();
    }
  }

  void commit() override {
    transaction_.commit();
    storage_.last_commit_ = storage_.clock_.now();
    storage_.num_uncommitted_statements_ = 0;
  }

 private:
  using Statement = datastore::Statement;

  // Commits the pending writes first: they are not part of the import.
  static datastore::Transaction begin(SqliteStorage& storage) {
    // SQLite refuses BEGIN inside an open transaction, so pending writes must be committed before
    // it. IMMEDIATE takes the write lock now instead of at the first insert.
    storage.commit_locked();
    return datastore::Transaction(*storage.db_, "BEGIN IMMEDIATE");
  }

  SqliteStorage& storage_;
  std::unique_lock<internal::FairMutex> lock_;
  Statement insert_;
  datastore::Transaction transaction_;
  std::map<std::string, std::int64_t> rows_;  // bucket id -> row of the buckets this import made
};

std::unique_ptr<StorageImport> SqliteStorage::begin_import() {
  return std::make_unique<Import>(*this);
}

}  // namespace hl::datastore

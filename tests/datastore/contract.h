// The storage contract suite's fixture: the same cases run against every storage method, each on
// a fresh database in a temporary directory. Where the methods differ on purpose, a case reads
// the method's declared traits (`traits()`) and asserts the behaviour they name; the few message
// texts that differ stand in the table of methods below.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "datastore/storages/indexed.h"
#include "datastore/storages/memory.h"
#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"
#include "tests/testing/testing.h"

namespace hl::datastore::contract {

// The table of methods: how to open each, and the message texts in which they differ.
struct MemoryMethod {
  static constexpr const char* NAME = "memory";
  // The message of create_bucket for an existing id ("b"): the whole message, or (the database
  // methods pass on SQLite's constraint error) a part of it.
  static constexpr const char* DUPLICATE_BUCKET = "Bucket 'b' already exists";
  static constexpr bool DUPLICATE_BUCKET_IS_WHOLE = true;
  static constexpr const char* UPDATE_OF_MISSING_BUCKET = "Bucket did not exist, could not update";
  static std::unique_ptr<AbstractStorage> open(const std::filesystem::path&) {
    return std::make_unique<MemoryStorage>();
  }
  static std::unique_ptr<AbstractStorage> open_file(const std::filesystem::path&) {
    return std::make_unique<MemoryStorage>();
  }
};

struct OrmMethod {
  static constexpr const char* NAME = "orm";
  static constexpr const char* DUPLICATE_BUCKET = "UNIQUE constraint failed";
  static constexpr bool DUPLICATE_BUCKET_IS_WHOLE = false;
  static constexpr const char* UPDATE_OF_MISSING_BUCKET = "Bucket did not exist, could not update";
  static std::unique_ptr<AbstractStorage> open(const std::filesystem::path& dir) {
    return open_file(dir / "orm.db");
  }
  static std::unique_ptr<AbstractStorage> open_file(const std::filesystem::path& file) {
    return std::make_unique<OrmStorage>(StorageSettings{.filepath = file.string()});
  }
};

struct SqliteMethod {
  static constexpr const char* NAME = "sqlite";
  static constexpr const char* DUPLICATE_BUCKET = "UNIQUE constraint failed";
  static constexpr bool DUPLICATE_BUCKET_IS_WHOLE = false;
  static constexpr const char* UPDATE_OF_MISSING_BUCKET =
      "Bucket did not exist, could not get metadata";
  static std::unique_ptr<AbstractStorage> open(const std::filesystem::path& dir) {
    return open_file(dir / "sqlite.db");
  }
  static std::unique_ptr<AbstractStorage> open_file(const std::filesystem::path& file) {
    return std::make_unique<SqliteStorage>(StorageSettings{.filepath = file.string()});
  }
};

// A database method behind the in-memory index, which indexes a bucket on its first read: every
// case then runs its reads against the index and must see what the method itself answers.
template <typename Method>
struct IndexedMethod : Method {
  static std::unique_ptr<AbstractStorage> open(const std::filesystem::path& dir) {
    return std::make_unique<IndexedStorage>(Method::open(dir),
                                            IndexSettings{.build_on_read = true});
  }
  static std::unique_ptr<AbstractStorage> open_file(const std::filesystem::path& file) {
    return std::make_unique<IndexedStorage>(Method::open_file(file),
                                            IndexSettings{.build_on_read = true});
  }
};
struct IndexedOrmMethod : IndexedMethod<OrmMethod> {
  static constexpr const char* NAME = "indexed_orm";
};
struct IndexedSqliteMethod : IndexedMethod<SqliteMethod> {
  static constexpr const char* NAME = "indexed_sqlite";
};

using Methods =
    ::testing::Types<MemoryMethod, OrmMethod, SqliteMethod, IndexedOrmMethod, IndexedSqliteMethod>;
// For cases the index passes on unchanged (settings, backups).
using UnindexedMethods = ::testing::Types<MemoryMethod, OrmMethod, SqliteMethod>;

struct MethodNames {
  template <typename T>
  static std::string GetName(int) {
    return T::NAME;
  }
};

template <typename M>
class StorageContract : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = M::open(dir_.path());
    create("b");
    create("other");
  }

  AbstractStorage& storage() { return *storage_; }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }
  const StorageTraits& traits() const { return storage_->traits(); }
  void create(const std::string& id) {
    storage_->create_bucket({.id = id,
                             .type = "window",
                             .client = "client",
                             .hostname = "host",
                             .created = "2021-01-01T00:00:00+00:00"});
  }
  // Closes the storage and opens the same database again (a restart).
  void reopen() {
    storage_.reset();
    storage_ = M::open(dir_.path());
  }
  // The `n` data member of each event, in list order.
  static std::vector<int> ns(const core::EventList& events) {
    std::vector<int> out;
    for (const auto& e : events) out.push_back(e->data().value("n", -1));
    return out;
  }
  // Inserts an event with data {"n": n} and returns what insert_one returned.
  core::EventPtr put(const std::string& bucket, std::string_view iso, double seconds, int n) {
    return storage_->insert_one(bucket, testing::ev(iso, seconds, {{"n", n}}));
  }

 private:
  testing::TempDir dir_;
  std::unique_ptr<AbstractStorage> storage_;
};

// The message of what `fn` throws, or "no error".
template <typename F>
std::string error_of(F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace hl::datastore::contract

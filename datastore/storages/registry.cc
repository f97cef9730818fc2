/*
 * Lists the available storage methods and looks one up by its id. Each entry pairs an id and a
 * class name with two callables, one that constructs the storage and one that names its default
 * file. Nothing is opened until a caller runs `create`.
 */
#include "datastore/storages/registry.h"

#include "core/errors.h"
#include "datastore/storages/memory.h"
#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"

namespace hl::datastore {

std::vector<StorageMethod> get_storage_methods() {
  return {
      {std::string(OrmStorage::SID_ORM), "OrmStorage",
       [](const StorageSettings& s) { return std::make_unique<OrmStorage>(s); },
       [](bool testing) -> std::optional<std::string> {
         return OrmStorage::default_filepath(testing);
       }},
      {std::string(MemoryStorage::SID_MEMORY), "MemoryStorage",
       [](const StorageSettings& s) { return std::make_unique<MemoryStorage>(s); },
       [](bool) -> std::optional<std::string> { return std::nullopt; }},
      {std::string(SqliteStorage::SID_SQLITE), "SqliteStorage",
       [](const StorageSettings& s) { return std::make_unique<SqliteStorage>(s); },
       [](bool testing) -> std::optional<std::string> {
         return SqliteStorage::default_filepath(testing);
       }},
  };
}

// Rebuilds the list on every call and returns a copy of the matching entry, so the result outlives
// the temporary list. The comparison is exact and case-sensitive.
StorageMethod find_storage_method(const std::string& sid) {
  for (auto& method : get_storage_methods()) {
    if (method.sid == sid) return method;
  }
  throw core::NotFoundError("No storage method called '" + sid + "'");
}

}  // namespace hl::datastore

#include "datastore/storages/registry.h"

#include "core/errors.h"
#include "datastore/storages/memory.h"

namespace hl::datastore {

std::vector<StorageMethod> get_storage_methods() {
  return {
      {"memory", "MemoryStorage",
       [](const StorageSettings& s) { return std::make_unique<MemoryStorage>(s); }},
  };
}

StorageMethod find_storage_method(const std::string& sid) {
  for (auto& method : get_storage_methods()) {
    if (method.sid == sid) return method;
  }
  throw core::NotFoundError("No storage method called '" + sid + "'");
}

}  // namespace hl::datastore

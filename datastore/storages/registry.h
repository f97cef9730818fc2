// The storage registry: storage ids from the settings mapped to storage methods, in the order
// "orm", "memory", "sqlite".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datastore/storages/abstract.h"

namespace hl::datastore {

struct StorageMethod {
  std::string sid;
  std::string class_name;
  std::function<std::unique_ptr<AbstractStorage>(const StorageSettings&)> create;
  // The database file the method opens when no file is given (testing or not), without opening
  // it; nothing for a method without a file. Absent for methods outside the registry.
  std::function<std::optional<std::string>(bool testing)> default_file;
};

// A fresh list of every storage method, in registry order.
[[nodiscard]] std::vector<StorageMethod> get_storage_methods();
// The method with that id. Throws NotFoundError "No storage method called '{id}'" otherwise.
[[nodiscard]] StorageMethod find_storage_method(const std::string& sid);

}  // namespace hl::datastore

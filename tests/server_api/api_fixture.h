// A ServerAPI over a fresh datastore of one storage method, with the per-user directories and
// the database file inside a temporary directory. Tests are parameterised by storage id, so a
// method that joins the registry is tested without changes here.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "datastore/datastore.h"
#include "datastore/storages/registry.h"
#include "server/api/api.h"
#include "tests/testing/testing.h"

namespace hl::server::testing {

// Every storage id of the registry.
inline std::vector<std::string> storage_ids() {
  std::vector<std::string> ids;
  for (const auto& method : datastore::get_storage_methods()) ids.push_back(method.sid);
  return ids;
}

// Sets environment variables for its lifetime and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Points every per-user directory into `root`.
inline void redirect_user_dirs(ScopedEnv& env, const std::filesystem::path& root) {
  env.set("HOME", (root / "home").string());
  env.set("XDG_DATA_HOME", (root / "data").string());
  env.set("XDG_CONFIG_HOME", (root / "config").string());
  env.set("XDG_CACHE_HOME", (root / "cache").string());
  env.set("XDG_STATE_HOME", (root / "state").string());
}

// A temporary directory in memory-backed storage when the machine has it (/dev/shm), else in
// the usual place. The database methods commit (and sync) every write; on a busy disk that
// turns the thousands of writes of the concurrency tests into minutes.
inline std::unique_ptr<hl::testing::TempDir> fast_temp_dir() {
  ScopedEnv env;
  if (::access("/dev/shm", W_OK) == 0) env.set("TMPDIR", "/dev/shm");
  return std::make_unique<hl::testing::TempDir>();
}

class ApiTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    redirect_user_dirs(env, dir.path());
    api = make_api();
  }

  // A new ServerAPI over the same database file (a restart, for the database methods).
  std::unique_ptr<ServerAPI> make_api() {
    datastore::StorageSettings settings;
    settings.testing = true;
    settings.filepath = (db_dir->path() / ("events-" + GetParam() + ".db")).string();
    return std::make_unique<ServerAPI>(
        std::make_unique<datastore::Datastore>(datastore::find_storage_method(GetParam()), settings,
                                               clock),
        /*testing=*/true, clock);
  }

  [[nodiscard]] datastore::LastEventOrder last_event_order() {
    return api->db().storage().last_event_order();
  }

  // Creates bucket `id` with fixed fields.
  void make_bucket(const std::string& id) {
    ASSERT_TRUE(api->create_bucket(id, "test-type", "test-client", "test-host",
                                   core::DateTime::utc(hl::testing::ts("2021-01-01T00:00:00Z"))));
  }

  hl::testing::TempDir dir;
  const std::unique_ptr<hl::testing::TempDir> db_dir = fast_temp_dir();
  ScopedEnv env;
  // Well after every event of the tests, so no insert reaches into the future.
  hl::testing::FixedClock clock{hl::testing::ts("2030-01-01T00:00:00Z")};
  std::unique_ptr<ServerAPI> api;
};

}  // namespace hl::server::testing

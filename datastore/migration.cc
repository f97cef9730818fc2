/*
 * Finds an older database file by its name and copies its buckets and events into a new
 * SQLite-method file. The copy is built under a temporary name, flushed, closed and checked before
 * a rename puts it at its final place, so a failed attempt leaves nothing there that could pass
 * for a finished database. Detection and copying take the older file's stem from the same helper,
 * so both look for the same name.
 */
#include "datastore/migration.h"

#include <filesystem>

#include "core/log.h"
#include "datastore/errors.h"
#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"

namespace hl::datastore {
namespace {

namespace fs = std::filesystem;

const core::Logger& migration_log() {
  static const core::Logger log = core::get_logger("datastore.migration");
  return log;
}

std::string older_file_stem(bool testing) {
  return std::string("orm-sqlite") + (testing ? "-testing" : "");
}

// A database file and the files SQLite keeps beside it.
void remove_database_files(const fs::path& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    // The error code overload does not throw for a file that cannot be removed, so a failed
    // cleanup does not replace the error being rethrown.
    fs::remove(path.string() + suffix, ec);
  }
}

}  // namespace

std::vector<std::string> detect_db_files(const std::string& data_dir,
                                         const std::optional<std::string>& datastore_name,
                                         std::optional<int> version) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(data_dir)) {
    const std::string name = entry.path().filename().string();
    const auto first_dot = name.find('.');
    if (datastore_name && name.substr(0, first_dot) != *datastore_name) continue;
    if (version) {
      if (first_dot == std::string::npos) continue;
      const auto second_dot = name.find('.', first_dot + 1);
      // For orm-sqlite.v2.db the dots are at 10 and 13, so this takes 2 characters from position
      // 11: v2. Without a second dot it takes the rest of the name.
      const std::string part =
          name.substr(first_dot + 1, second_dot == std::string::npos ? std::string::npos
                                                                     : second_dot - first_dot - 1);
      if (part != "v" + std::to_string(*version)) continue;
    }
    out.push_back(name);
  }
  return out;
}

bool check_for_migration(std::string_view sid, bool testing, const std::string& data_dir) {
  if (sid != SqliteStorage::SID_SQLITE) return false;
  return !detect_db_files(data_dir, older_file_stem(testing), 2).empty();
}

void orm_v2_to_sqlite_v1(AbstractStorage& target, bool testing, const std::string& data_dir) {
  HL_INFO(migration_log(), "Migrating database from orm v2 to sqlite v1");
  const std::string source_path =
      (fs::path(data_dir) / (older_file_stem(testing) + ".v2.db")).string();
  OrmStorage source({.testing = testing, .filepath = source_path});
  for (core::BucketRecord record : source.buckets()) {
    HL_INFO(migration_log(), "Migrating bucket {}", record.id);
    record.data = Json::object();  // the older bucket data is not carried over
    target.create_bucket(record);
    core::EventList events = source.get_events(record.id, -1, std::nullopt, std::nullopt);
    for (auto& event : events) event->set_id(nullptr);  // new events in the target
    target.insert_many(record.id, events);
  }
  HL_INFO(migration_log(), "Migration of orm v2 to sqlite v1 finished");
}

void build_migrated_sqlite_file(const std::string& final_path, bool testing,
                                const std::string& data_dir) {
  const fs::path temporary = final_path + ".migrating";
  remove_database_files(temporary);  // left over from a copy that was cut short
  try {
    {
      SqliteStorage target({.testing = testing, .filepath = temporary.string()});
      orm_v2_to_sqlite_v1(target, testing, data_dir);
      target.flush();
    }  // closing the last connection folds the write-ahead log into the file
    std::error_code ec;
    // Only the main file is renamed, so anything still in the write-ahead log would be lost. A
    // size that cannot be read comes back as the largest value and so also counts as incomplete.
    if (fs::exists(temporary.string() + "-wal", ec) &&
        fs::file_size(temporary.string() + "-wal", ec) > 0) {
      throw DatabaseError("the copy in '" + temporary.string() + "' was not completely written", 0);
    }
    fs::rename(temporary, final_path);
    remove_database_files(temporary);
  } catch (...) {
    // Unwinding has already destroyed the target storage by the time its files are removed.
    remove_database_files(temporary);
    throw;
  }
}

}  // namespace hl::datastore

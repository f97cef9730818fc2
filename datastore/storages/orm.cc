// OrmStorage: construction, the layout's schema and the bucket operations. The event operations
// are in orm_events.cc.
#include "datastore/storages/orm.h"

#include <sqlite3.h>

#include <filesystem>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/log.h"
#include "datastore/internal/backup.h"
#include "datastore/internal/codec.h"
#include "datastore/internal/records.h"
#include "datastore/internal/settings_table.h"
#include "datastore/sqlite_db.h"

namespace hl::datastore {
namespace {

const core::Logger& orm_log() {
  static const core::Logger log = core::get_logger("datastore.orm");
  return log;
}

// The layout as the mapping declares it. Existing tables are never touched, so files written
// earlier (with their own declarations and index names) keep theirs.
constexpr const char* CREATE_BUCKETMODEL =
    "CREATE TABLE bucketmodel ("
    " key INTEGER NOT NULL PRIMARY KEY,"
    " id VARCHAR(255) NOT NULL,"
    " created DATETIME NOT NULL,"
    " name VARCHAR(255),"
    " type VARCHAR(255) NOT NULL,"
    " client VARCHAR(255) NOT NULL,"
    " hostname VARCHAR(255) NOT NULL,"
    " datastr TEXT);"
    "CREATE UNIQUE INDEX bucketmodel_id ON bucketmodel (id);";
constexpr const char* CREATE_EVENTMODEL =
    "CREATE TABLE eventmodel ("
    " id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,"
    " bucket_id INTEGER NOT NULL,"
    " timestamp DATETIME NOT NULL,"
    " duration DECIMAL(10, 5) NOT NULL,"
    " datastr TEXT NOT NULL,"
    " FOREIGN KEY (bucket_id) REFERENCES bucketmodel (key));"
    "CREATE INDEX eventmodel_bucket_id ON eventmodel (bucket_id);"
    "CREATE INDEX eventmodel_timestamp ON eventmodel (timestamp);";

constexpr const char* SQL_SELECT_BUCKETS =
    "SELECT id, name, type, client, hostname, created, datastr FROM bucketmodel";

bool table_exists(Connection& db, const char* table) {
  Statement select(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  select.bind(1, table);
  return select.step();
}

bool has_column(Connection& db, const char* table, std::string_view column) {
  Statement info(db, std::string("PRAGMA table_info(") + table + ")");
  while (info.step()) {
    if (info.column_text(1) == column) return true;
  }
  return false;
}

// Whether the file holds every table and column the storage creates: opening it then writes
// nothing.
bool has_whole_schema(Connection& db) {
  return table_exists(db, "bucketmodel") && table_exists(db, "eventmodel") &&
         table_exists(db, "settings") && has_column(db, "bucketmodel", "datastr");
}

// Whether some index of the events table starts with the timestamp column (files of earlier
// versions may have none).
bool has_timestamp_index(Connection& db) {
  std::vector<std::string> names;
  {
    Statement list(db, "PRAGMA index_list(eventmodel)");
    while (list.step()) names.emplace_back(list.column_text(1));
  }
  for (const auto& name : names) {
    Statement info(db, "SELECT name FROM pragma_index_info(?) WHERE seqno = 0");
    info.bind(1, name);
    if (info.step() && !info.is_null(0) && info.column_text(0) == std::string_view("timestamp")) {
      return true;
    }
  }
  return false;
}

// A bucket row's record; "created" is read back as UTC ISO text, whatever form it was stored in.
BucketRecord utc_record_of_row(const Statement& row) {
  BucketRecord record = internal::record_of_row(row);
  record.created = core::format_iso(core::parse_iso8601(record.created).to_utc());
  return record;
}

}  // namespace

std::string OrmStorage::default_filepath(bool testing) {
  const std::string name = std::string(SID_ORM) + "-sqlite" + (testing ? "-testing" : "") + ".v" +
                           std::to_string(LATEST_VERSION) + ".db";
  return (std::filesystem::path(core::get_data_dir("hl-server")) / name).string();
}

OrmStorage::OrmStorage(const StorageSettings& settings)
    : filepath_(settings.filepath ? *settings.filepath : default_filepath(settings.testing)),
      check_at_open_(settings.check_at_open) {
  std::scoped_lock lock(storage_mutex_);
  HL_INFO(orm_log(), "Using database file: {}", filepath_);
  std::error_code ec;
  open_locked(std::filesystem::exists(filepath_, ec) || ec);
}

OrmStorage::~OrmStorage() = default;

void OrmStorage::open_locked(bool existed) {
  try {
    db_ = std::make_unique<Connection>(filepath_, Connection::Mode::create);
    if (db_->read_only()) throw DatabaseError("the file is read-only", SQLITE_READONLY);
    // Before anything is written into it; opening a file with the whole schema writes nothing.
    if (existed && (check_at_open_ || !has_whole_schema(*db_))) internal::quick_check(*db_);
    {
      datastore::Transaction schema(*db_);
      if (!table_exists(*db_, "bucketmodel")) db_->exec(CREATE_BUCKETMODEL);
      if (!table_exists(*db_, "eventmodel")) db_->exec(CREATE_EVENTMODEL);
      internal::create_settings_table(*db_);
      schema.commit();
    }
    db_.reset();
    auto_migrate(filepath_);
    db_ = std::make_unique<Connection>(filepath_, Connection::Mode::read_write);
    timestamp_index_ = has_timestamp_index(*db_);
    update_bucket_keys_locked();
  } catch (const DatabaseError& e) {
    db_.reset();
    internal::throw_open_error(filepath_, e);
  }
}

void OrmStorage::auto_migrate(const std::string& path) {
  Connection db(path, Connection::Mode::read_write);
  if (has_column(db, "bucketmodel", "datastr")) return;
  datastore::Transaction transaction(db);
  db.exec("ALTER TABLE bucketmodel ADD COLUMN datastr TEXT DEFAULT '{}'");
  transaction.commit();
}

void OrmStorage::update_bucket_keys_locked() {
  Statement select(*db_, "SELECT id, key FROM bucketmodel");
  std::map<std::string, std::int64_t> keys;
  while (select.step()) keys[std::string(select.column_text(0))] = select.column_int64(1);
  bucket_keys_ = std::move(keys);
}

std::int64_t OrmStorage::bucket_key_locked(const std::string& bucket_id) const {
  auto it = bucket_keys_.find(bucket_id);
  if (it == bucket_keys_.end()) {
    throw core::NotFoundError("There's no bucket named '" + bucket_id + "'");
  }
  return it->second;
}

std::vector<BucketRecord> OrmStorage::buckets() {
  std::scoped_lock lock(storage_mutex_);
  Statement select(*db_, std::string(SQL_SELECT_BUCKETS) + " ORDER BY key");
  return internal::records_of_rows(select, utc_record_of_row);
}

bool OrmStorage::bucket_exists(const std::string& bucket_id) {
  std::scoped_lock lock(storage_mutex_);
  return bucket_keys_.contains(bucket_id);  // the same source the other operations look in
}

BucketRecord OrmStorage::create_bucket(const BucketRecord& record) {
  // Records are read back with "created" parsed: a text that could not be read back would make
  // the listing fail from now on, so it is refused before anything is stored.
  (void)record.created_time();
  std::scoped_lock lock(storage_mutex_);
  create_bucket_locked(record);
  return get_metadata_locked(record.id);
}

void OrmStorage::create_bucket_locked(const BucketRecord& record) {
  Statement insert(*db_,
                   "INSERT INTO bucketmodel (id, name, type, client, hostname, created, datastr) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)");
  internal::insert_record(insert, record);
  update_bucket_keys_locked();
}

BucketRecord OrmStorage::update_bucket(const std::string& bucket_id, const BucketUpdate& update) {
  std::scoped_lock lock(storage_mutex_);
  if (!bucket_keys_.contains(bucket_id)) {
    throw core::NotFoundError("Bucket did not exist, could not update");
  }
  std::optional<std::string> datastr;
  if (update.data && !update.data->is_null()) datastr = core::dump_spaced(*update.data);
  // Absent fields keep their stored value; the row is written back either way.
  Statement(*db_,
            "UPDATE bucketmodel SET type = coalesce(?, type), client = coalesce(?, client), "
            "hostname = coalesce(?, hostname), name = coalesce(?, name), "
            "datastr = coalesce(?, datastr) WHERE key = ?")
      .bind(1, update.type)
      .bind(2, update.client)
      .bind(3, update.hostname)
      .bind(4, update.name)
      .bind(5, datastr)
      .bind(6, bucket_keys_.at(bucket_id))
      .run();
  return get_metadata_locked(bucket_id);
}

void OrmStorage::delete_bucket(const std::string& bucket_id) {
  std::scoped_lock lock(storage_mutex_);
  auto it = bucket_keys_.find(bucket_id);
  if (it == bucket_keys_.end()) throw core::NotFoundError("Bucket did not exist, could not delete");
  Statement(*db_, "DELETE FROM eventmodel WHERE bucket_id = ?").bind(1, it->second).run();
  Statement(*db_, "DELETE FROM bucketmodel WHERE key = ?").bind(1, it->second).run();
  update_bucket_keys_locked();
}

BucketRecord OrmStorage::get_metadata(const std::string& bucket_id) {
  std::scoped_lock lock(storage_mutex_);
  return get_metadata_locked(bucket_id);
}

BucketRecord OrmStorage::get_metadata_locked(const std::string& bucket_id) {
  if (!bucket_keys_.contains(bucket_id)) {
    throw core::NotFoundError("Bucket did not exist, could not get metadata");
  }
  Statement select(*db_, std::string(SQL_SELECT_BUCKETS) + " WHERE key = ?");
  select.bind(1, bucket_keys_.at(bucket_id));
  if (!select.step()) throw core::NotFoundError("Bucket did not exist, could not get metadata");
  return utc_record_of_row(select);
}

Json OrmStorage::get_settings() {
  std::scoped_lock lock(storage_mutex_);
  return internal::read_settings(*db_);
}

std::optional<Json> OrmStorage::get_setting(const std::string& key) {
  std::scoped_lock lock(storage_mutex_);
  return internal::read_setting(*db_, key);
}

void OrmStorage::set_setting(const std::string& key, const Json& value) {
  std::scoped_lock lock(storage_mutex_);
  internal::write_setting(*db_, key, value);
}

bool OrmStorage::backup(const std::string& target, const BackupPacing& pacing) {
  // Through the storage's own connection, one step at a time under its lock: writes between
  // steps go through the same connection, and SQLite carries them into the copy.
  internal::copy_database(*db_, target, pacing, [this](const auto& step) {
    std::scoped_lock lock(storage_mutex_);
    return step();
  });
  return true;
}

}  // namespace hl::datastore

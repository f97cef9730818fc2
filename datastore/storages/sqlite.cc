// SqliteStorage: construction, transactions and lazy commit, bucket operations. The event
// operations are in sqlite_events.cc.
#include "datastore/storages/sqlite.h"

#include <sqlite3.h>

#include <filesystem>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/log.h"
#include "datastore/internal/backup.h"
#include "datastore/internal/codec.h"
#include "datastore/internal/records.h"
#include "datastore/internal/settings_table.h"
#include "datastore/internal/sqlite_schema.h"
#include "datastore/migration.h"

namespace hl::datastore {
namespace {

// The logger is created on first use, and C++ guarantees that this happens once even when several
// threads arrive together.
const core::Logger& sqlite_log() {
  static const core::Logger log = core::get_logger("datastore.sqlite");
  return log;
}

constexpr const char* SQL_SELECT_BUCKETS =
    "SELECT id, name, type, client, hostname, created, datastr FROM buckets";

// Whether the file holds every table and index the storage creates, in write-ahead log mode:
// opening it then writes nothing.
bool has_whole_schema(Connection& db) {
  Statement count(db,
                  "SELECT count(*) FROM sqlite_master WHERE name IN ('buckets', 'events', "
                  "'settings', 'event_index_id', 'event_index_starttime', 'event_index_endtime')");
  // The name list has six entries, so a count of 5 means that something is missing and the caller
  // must treat the file as needing a schema change. The journal mode is queried only when all six
  // are there.
  return count.step() && count.column_int64(0) == 6 &&
         db.query_text("PRAGMA journal_mode") == "wal";
}

}  // namespace

// Works in a fixed order: settle the path, bring over older data if the default file is new, open
// the file, and only then start the background thread.
SqliteStorage::SqliteStorage(const StorageSettings& settings, const core::Clock& clock,
                             std::chrono::milliseconds commit_poll)
    : testing_(settings.testing),
      enable_lazy_commit_(settings.enable_lazy_commit),
      check_at_open_(settings.check_at_open),
      clock_(clock),
      commit_poll_(commit_poll) {
  std::string data_dir;
  if (settings.filepath) {
    filepath_ = *settings.filepath;
  } else {
    data_dir = core::get_data_dir("hl-server");
    filepath_ = default_filepath(testing_);
  }
  std::error_code ec;
  // A failed lookup counts as existing. The file is then neither taken for a new one, which could
  // start a migration, nor spared the check at opening.
  const bool existed = std::filesystem::exists(filepath_, ec) || ec;
  const bool created_at_default_place = !existed && !settings.filepath;
  // data_dir is filled in only when no path was given, which created_at_default_place implies
  // here.
  if (created_at_default_place && check_for_migration(SID_SQLITE, testing_, data_dir)) {
    // Built aside and renamed into place only when complete, so that a copy that fails leaves
    // no file here and the next start tries again.
    build_migrated_sqlite_file(filepath_, testing_, data_dir);
  }
  {
    std::scoped_lock lock(storage_mutex_);
    open_locked(existed);
    last_commit_ = clock_.now();
    num_uncommitted_statements_ = 0;
  }
  if (created_at_default_place) HL_INFO(sqlite_log(), "Created new SQlite db file");
  // Started after the mutex is released and the connection and commit time are set, since the loop
  // uses both. Without lazy commit no thread exists, and the destructor's joinable() test covers
  // that.
  if (enable_lazy_commit_) background_commit_ = std::thread([this] { background_commit_loop(); });
}

SqliteStorage::~SqliteStorage() {
  {
    std::scoped_lock lock(storage_mutex_);
    // Set under the mutex so that the loop either sees it before waiting or is already waiting
    // when the notification comes. Without the lock, the wake-up could fall between its check and
    // its wait.
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // Joined with the mutex free, because the loop has to take it again before it can leave its
  // wait.
  if (background_commit_.joinable()) background_commit_.join();
  std::scoped_lock lock(storage_mutex_);
  try {
    commit_locked();
  } catch (const std::exception& e) {
    HL_ERROR(sqlite_log(), "Could not commit pending writes to {}: {}", filepath_, e.what());
  }
  // The prepared statements belong to the connection, so they go first.
  statements_.reset();
  db_.reset();
}

std::string SqliteStorage::default_filepath(bool testing) {
  // In testing mode this gives "sqlite-testing.v1.db", otherwise "sqlite.v1.db". The version in
  // the name keeps files of different layouts apart.
  return (std::filesystem::path(core::get_data_dir("hl-server")) /
          (std::string(SID_SQLITE) + (testing ? "-testing" : "") + ".v" +
           std::to_string(LATEST_VERSION) + ".db"))
      .string();
}

void SqliteStorage::open_locked(bool existed) {
  try {
    db_ = std::make_unique<datastore::Connection>(filepath_, datastore::Connection::Mode::create);
    // SQLite can fall back to a read-only handle when the file is write-protected, so a successful
    // open does not yet prove that writes will work.
    if (db_->read_only()) throw DatabaseError("the file is read-only", SQLITE_READONLY);
    HL_INFO(sqlite_log(), "Using database file: {}", filepath_);
    // Before anything is written into it; opening a file with the whole schema writes nothing.
    if (existed && (check_at_open_ || !has_whole_schema(*db_))) internal::quick_check(*db_);
    db_->exec(internal::CREATE_BUCKETS_TABLE);
    db_->exec(internal::CREATE_EVENTS_TABLE);
    db_->exec(internal::INDEX_BUCKETS_TABLE_ID);
    db_->exec(internal::INDEX_EVENTS_TABLE_STARTTIME);
    db_->exec(internal::INDEX_EVENTS_TABLE_ENDTIME);
    internal::create_settings_table(*db_);
    const std::string mode = db_->query_text("PRAGMA journal_mode=WAL;");
    if (mode != "wal") {
      throw DatabaseError("cannot use the write-ahead log (journal mode " + mode + ")", 0);
    }
    // Prepared last, because SQLite compiles a statement against tables that must already exist.
    statements_ = std::make_unique<Statements>(*db_);
  } catch (const DatabaseError& e) {
    // Leaves neither statements nor a connection behind before the error is passed on with the
    // file's name.
    statements_.reset();
    db_.reset();
    internal::throw_open_error(filepath_, e);
  }
}

// Joins the transaction that is already open, if there is one: SQLite refuses a BEGIN inside
// another. This is how several lazy writes come to share one commit.
void SqliteStorage::begin_locked() {
  if (!db_->in_transaction()) db_->exec("BEGIN");
}

// With no open transaction it still restarts the delay and the count. If COMMIT throws, both keep
// their old values, so the writes still count as overdue and a later call tries again.
void SqliteStorage::commit_locked() {
  if (db_->in_transaction()) db_->exec("COMMIT");
  last_commit_ = clock_.now();
  num_uncommitted_statements_ = 0;
}

// Called after a write with the number of statements to count. From a count of 50, one more makes
// 51 and commits; exactly 50 stays pending unless the time limit has passed.
void SqliteStorage::conditional_commit_locked(int count) {
  if (!enable_lazy_commit_) {
    commit_locked();
    return;
  }
  num_uncommitted_statements_ += count;
  if (num_uncommitted_statements_ > MAX_UNCOMMITTED_STATEMENTS) commit_locked();
  // Read after the count check, so a commit made just above has already restarted the delay.
  const auto since = clock_.now() - last_commit_;
  // A clock that went back counts as overdue.
  if (since > MAX_COMMIT_DELAY || since < core::Duration{0}) commit_locked();
}

// The wait releases the mutex, and the rest of each pass runs with it held. An early wake-up does
// no harm, since every pass checks the transaction and its age again.
void SqliteStorage::background_commit_loop() {
  std::unique_lock lock(storage_mutex_);
  while (!stopping_) {
    stop_cv_.wait_for(lock, commit_poll_);
    if (stopping_ || !db_->in_transaction()) continue;
    const auto since = clock_.now() - last_commit_;
    // At exactly 10 seconds this commits, while a write arriving at that moment would still wait,
    // as conditional_commit_locked() needs more than 10. A negative age counts as overdue in both.
    if (since < MAX_COMMIT_DELAY && since >= core::Duration{0}) continue;
    try {
      commit_locked();
    } catch (const std::exception& e) {
      // Left pending; the next look or write tries again.
      HL_ERROR(sqlite_log(), "Could not commit pending writes to {}: {}", filepath_, e.what());
    }
  }
}

void SqliteStorage::flush() {
  std::scoped_lock lock(storage_mutex_);
  commit_locked();
}

int SqliteStorage::uncommitted_statements() {
  std::scoped_lock lock(storage_mutex_);
  return num_uncommitted_statements_;
}

std::vector<BucketRecord> SqliteStorage::buckets() {
  std::scoped_lock lock(storage_mutex_);
  Statement select(*db_, SQL_SELECT_BUCKETS);
  return internal::records_of_rows(select, internal::record_of_row);
}

// Needs no commit first: a connection sees its own uncommitted writes.
bool SqliteStorage::bucket_exists(const std::string& bucket_id) {
  std::scoped_lock lock(storage_mutex_);
  Statement& select = statements_->bucket_exists;
  datastore::ResetGuard guard(select);
  select.bind(1, bucket_id);
  return select.step();
}

BucketRecord SqliteStorage::create_bucket(const BucketRecord& record) {
  std::scoped_lock lock(storage_mutex_);
  begin_locked();
  create_bucket_locked(record);
  // Commits at once whatever the lazy setting, and takes along event writes that were still
  // pending in the same transaction.
  commit_locked();
  return get_metadata_locked(record.id);
}

void SqliteStorage::create_bucket_locked(const BucketRecord& record) {
  // Forgets a bound kept under the same id, so bounded reads use MAX_TIMESTAMP until a full read
  // learns a new one.
  max_duration_.erase(record.id);
  Statement insert(*db_,
                   "INSERT INTO buckets(id, name, type, client, hostname, created, datastr) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)");
  internal::insert_record(insert, record);
}

BucketRecord SqliteStorage::update_bucket(const std::string& bucket_id,
                                          const BucketUpdate& update) {
  // Collects the present fields in order, and the same order later numbers the parameters. With
  // type and name set, the text is "UPDATE buckets SET type = ?, name = ? WHERE id = ?", with the
  // values at 1 and 2 and the id at 3.
  std::vector<std::pair<const char*, std::string>> fields;
  if (update.type) fields.emplace_back("type", *update.type);
  if (update.client) fields.emplace_back("client", *update.client);
  if (update.hostname) fields.emplace_back("hostname", *update.hostname);
  if (update.name) fields.emplace_back("name", *update.name);
  if (update.data) fields.emplace_back("datastr", core::dump_spaced(*update.data));
  // Checked before the lock and the transaction, so a refused call changes nothing.
  if (fields.empty()) throw core::ValueError("At least one field must be updated.");
  // Only the fixed column names above go into the text; every value is bound.
  std::string sql = "UPDATE buckets SET ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += fields[i].first;
    sql += " = ?";
  }
  sql += " WHERE id = ?";
  std::scoped_lock lock(storage_mutex_);
  begin_locked();
  Statement statement(*db_, sql);
  int index = 1;
  for (const auto& field : fields) statement.bind(index++, field.second);
  statement.bind(index, bucket_id).run();
  commit_locked();
  // An UPDATE that matches no row is not an error in SQLite, so a missing bucket shows up here, as
  // NotFoundError.
  return get_metadata_locked(bucket_id);
}

void SqliteStorage::delete_bucket(const std::string& bucket_id) {
  std::scoped_lock lock(storage_mutex_);
  max_duration_.erase(bucket_id);
  begin_locked();
  // Events go first, because the subquery finds their row key through the bucket's own row.
  Statement(*db_, "DELETE FROM events WHERE bucketrow IN (SELECT rowid FROM buckets WHERE id = ?)")
      .bind(1, bucket_id)
      .run();
  Statement(*db_, "DELETE FROM buckets WHERE id = ?").bind(1, bucket_id).run();
  // Counts only the latest delete, that of the bucket row, not the events removed before it.
  const int deleted = db_->changes();
  commit_locked();
  // Thrown after the commit, so a missing bucket leaves no transaction open.
  if (deleted != 1) throw core::NotFoundError("Bucket did not exist, could not delete");
}

BucketRecord SqliteStorage::get_metadata(const std::string& bucket_id) {
  std::scoped_lock lock(storage_mutex_);
  return get_metadata_locked(bucket_id);
}

// For callers that already hold the mutex, such as create_bucket() and update_bucket().
BucketRecord SqliteStorage::get_metadata_locked(const std::string& bucket_id) {
  Statement select(*db_, std::string(SQL_SELECT_BUCKETS) + " WHERE id = ?");
  select.bind(1, bucket_id);
  if (!select.step()) throw core::NotFoundError("Bucket did not exist, could not get metadata");
  return internal::record_of_row(select);
}

Json SqliteStorage::get_settings() {
  std::scoped_lock lock(storage_mutex_);
  return internal::read_settings(*db_);
}

std::optional<Json> SqliteStorage::get_setting(const std::string& key) {
  std::scoped_lock lock(storage_mutex_);
  return internal::read_setting(*db_, key);
}

void SqliteStorage::set_setting(const std::string& key, const Json& value) {
  std::scoped_lock lock(storage_mutex_);
  begin_locked();
  internal::write_setting(*db_, key, value);
  commit_locked();
}

bool SqliteStorage::backup(const std::string& target, const BackupPacing& pacing) {
  // The copy reads through another connection, which sees only committed data. flush() gives the
  // mutex back before the copy starts, so writes made after it may be absent from the copy.
  flush();
  backup_database_file(filepath_, target, pacing);
  return true;
}

}  // namespace hl::datastore

// The SQL of the sqlite storage method: schema and the statements it keeps prepared. Private to
// the datastore; the raw-SQLite benchmarks use the same texts so that both run the same SQL.
#pragma once

#include "datastore/sqlite_db.h"
#include "datastore/storages/sqlite.h"

namespace hl::datastore::internal {

inline constexpr const char* CREATE_BUCKETS_TABLE =
    "CREATE TABLE IF NOT EXISTS buckets ("
    " rowid INTEGER PRIMARY KEY AUTOINCREMENT,"
    " id TEXT UNIQUE NOT NULL,"
    " name TEXT,"
    " type TEXT NOT NULL,"
    " client TEXT NOT NULL,"
    " hostname TEXT NOT NULL,"
    " created TEXT NOT NULL,"
    " datastr TEXT NOT NULL)";
inline constexpr const char* CREATE_EVENTS_TABLE =
    "CREATE TABLE IF NOT EXISTS events ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " bucketrow INTEGER NOT NULL,"
    " starttime INTEGER NOT NULL,"
    " endtime INTEGER NOT NULL,"
    " datastr TEXT NOT NULL,"
    " FOREIGN KEY (bucketrow) REFERENCES buckets(rowid))";
inline constexpr const char* INDEX_BUCKETS_TABLE_ID =
    "CREATE INDEX IF NOT EXISTS event_index_id ON events(id)";
inline constexpr const char* INDEX_EVENTS_TABLE_STARTTIME =
    "CREATE INDEX IF NOT EXISTS event_index_starttime ON events(bucketrow, starttime)";
inline constexpr const char* INDEX_EVENTS_TABLE_ENDTIME =
    "CREATE INDEX IF NOT EXISTS event_index_endtime ON events(bucketrow, endtime)";

inline constexpr const char* SQL_INSERT_EVENT =
    "INSERT INTO events(bucketrow, starttime, endtime, datastr) "
    "VALUES ((SELECT rowid FROM buckets WHERE id = ?), ?, ?, ?)";
inline constexpr const char* SQL_REPLACE_EVENT =
    "UPDATE events SET starttime = ?, endtime = ?, datastr = ? "
    "WHERE id = ? AND bucketrow = (SELECT rowid FROM buckets WHERE id = ?)";
// The bucket's event with the greatest end; of equal ends, the later inserted.
inline constexpr const char* SQL_REPLACE_LAST_EVENT =
    "UPDATE events SET starttime = ?, endtime = ?, datastr = ? "
    "WHERE id = (SELECT id FROM events "
    "WHERE bucketrow = (SELECT rowid FROM buckets WHERE id = ?) "
    "ORDER BY endtime DESC, id DESC LIMIT 1)";
inline constexpr const char* SQL_DELETE_EVENT =
    "DELETE FROM events WHERE id = ? AND bucketrow = (SELECT b.rowid FROM buckets b WHERE b.id = "
    "?)";
inline constexpr const char* SQL_GET_EVENT =
    "SELECT id, starttime, endtime, datastr FROM events "
    "WHERE bucketrow = (SELECT rowid FROM buckets WHERE id = ?) AND id = ? LIMIT 1";
// Newest end first; of equal ends, the later inserted first (the index holds the row id).
inline constexpr const char* SQL_GET_EVENTS =
    "SELECT id, starttime, endtime, datastr FROM events "
    "WHERE bucketrow = (SELECT rowid FROM buckets WHERE id = ?) "
    "AND endtime >= ? AND starttime <= ? "
    "ORDER BY endtime DESC, id DESC LIMIT ?";
// A page of a whole bucket's read, in the same order, after the event (endtime, id) given. The
// bound on endtime alone walks the (bucketrow, endtime) index from the cursor on.
inline constexpr const char* SQL_GET_EVENTS_PAGE =
    "SELECT id, starttime, endtime, datastr FROM events "
    "WHERE bucketrow = (SELECT rowid FROM buckets WHERE id = ?) "
    "AND endtime <= ? AND NOT (endtime = ? AND id >= ?) "
    "ORDER BY endtime DESC, id DESC LIMIT ?";
// The same with an end bound. An event that starts at or before the end bound ends at most the
// bucket's longest duration after it, so the third parameter (end bound plus that duration)
// bounds the (bucketrow, endtime) index range from above too: an old day costs in proportion to
// its own events, not to everything after it.
inline constexpr const char* SQL_GET_EVENTS_BETWEEN =
    "SELECT id, starttime, endtime, datastr FROM events "
    "WHERE bucketrow = (SELECT rowid FROM buckets WHERE id = ?) "
    "AND endtime >= ? AND endtime <= ? AND starttime <= ? "
    "ORDER BY endtime DESC, id DESC LIMIT ?";
// Counts without an end bound (starttime <= MAX_TIMESTAMP holds for every row): the
// (bucketrow, endtime) index answers it alone, without reading the table.
inline constexpr const char* SQL_COUNT_EVENTS_FROM =
    "SELECT count(*) FROM events WHERE bucketrow = (SELECT rowid FROM buckets WHERE id = ?) "
    "AND endtime >= ?";
inline constexpr const char* SQL_COUNT_EVENTS_BETWEEN =
    "SELECT count(*) FROM events WHERE bucketrow = (SELECT rowid FROM buckets WHERE id = ?) "
    "AND endtime >= ? AND endtime <= ? AND starttime <= ?";
inline constexpr const char* SQL_BUCKET_EXISTS = "SELECT 1 FROM buckets WHERE id = ?";

}  // namespace hl::datastore::internal

namespace hl::datastore {

// The statements every event operation (and the existence check) reuses, prepared once per
// connection.
struct SqliteStorage::Statements {
  explicit Statements(datastore::Connection& db)
      : insert(db, internal::SQL_INSERT_EVENT, true),
        replace(db, internal::SQL_REPLACE_EVENT, true),
        replace_last(db, internal::SQL_REPLACE_LAST_EVENT, true),
        delete_event(db, internal::SQL_DELETE_EVENT, true),
        get_event(db, internal::SQL_GET_EVENT, true),
        get_events(db, internal::SQL_GET_EVENTS, true),
        get_events_between(db, internal::SQL_GET_EVENTS_BETWEEN, true),
        get_events_page(db, internal::SQL_GET_EVENTS_PAGE, true),
        count_from(db, internal::SQL_COUNT_EVENTS_FROM, true),
        count_between(db, internal::SQL_COUNT_EVENTS_BETWEEN, true),
        bucket_exists(db, internal::SQL_BUCKET_EXISTS, true) {}

  datastore::Statement insert;
  datastore::Statement replace;
  datastore::Statement replace_last;
  datastore::Statement delete_event;
  datastore::Statement get_event;
  datastore::Statement get_events;
  datastore::Statement get_events_between;
  datastore::Statement get_events_page;
  datastore::Statement count_from;
  datastore::Statement count_between;
  datastore::Statement bucket_exists;
};

}  // namespace hl::datastore

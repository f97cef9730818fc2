// Bucket records in the database storage methods: both layouts insert and select the same seven
// columns in the same order (the data column of both is named datastr), written from a record and
// read into one in one place; each method applies its own rule for "created". Private to the
// datastore.
//
//   Statement select(db, "SELECT id, name, type, client, hostname, created, datastr FROM buckets");
//   std::vector<BucketRecord> listing = records_of_rows(select, record_of_row);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/bucket_record.h"
#include "datastore/internal/codec.h"
#include "datastore/sqlite_db.h"

namespace hl::datastore::internal {

// The record of the current row of a select of the columns id, name, type, client, hostname,
// created and datastr, in that order: texts as stored, a NULL name as none, the data parsed.
// Throws nlohmann's parse_error for data text that is not JSON.
[[nodiscard]] inline core::BucketRecord record_of_row(const Statement& row) {
  return {.id = std::string(row.column_text(0)),
          .name = row.is_null(1) ? std::nullopt : std::optional(std::string(row.column_text(1))),
          .type = std::string(row.column_text(2)),
          .client = std::string(row.column_text(3)),
          .hostname = std::string(row.column_text(4)),
          .created = std::string(row.column_text(5)),
          .data = parse_bucket_data(row.column_text(6))};
}

// Binds the record to an insert of the columns id, name, type, client, hostname, created and
// datastr, in that order, and runs it. Throws DatabaseError (an existing id, for one).
inline void insert_record(Statement& insert, const core::BucketRecord& record) {
  insert.bind(1, record.id)
      .bind(2, record.name)
      .bind(3, record.type)
      .bind(4, record.client)
      .bind(5, record.hostname)
      .bind(6, record.created)
      .bind(7, bucket_data_text(record.data))
      .run();
}

// Steps `select` to its end and returns read(row) of every row, in row order. Throws what
// stepping or `read` throws.
template <typename ReadRow>
[[nodiscard]] std::vector<core::BucketRecord> records_of_rows(Statement& select, ReadRow&& read) {
  std::vector<core::BucketRecord> out;
  while (select.step()) out.push_back(read(select));
  return out;
}

}  // namespace hl::datastore::internal

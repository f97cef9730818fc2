// The bucket listing of the database storage methods: the rows of a bucket select turned into
// one JSON object keyed by bucket id, each row read by the method's own record reader (the two
// layouts differ). Private to the datastore.
//
//   Statement select(db, SQL_SELECT_BUCKETS);
//   Json listing = records_by_id(select, record_of_row);   // {"b1": {...}, "b2": {...}}
#pragma once

#include <string>
#include <utility>

#include "core/json.h"
#include "datastore/internal/sqlite_db.h"

namespace hl::datastore::internal {

// Steps `select` to its end and returns {<record's "id">: record_of_row(row)} in row order.
// Throws what stepping or `record_of_row` throws.
template <typename RecordOfRow>
[[nodiscard]] core::Json records_by_id(Statement& select, RecordOfRow&& record_of_row) {
  core::Json out = core::Json::object();
  while (select.step()) {
    core::Json record = record_of_row(select);
    const std::string id = record["id"];
    out[id] = std::move(record);
  }
  return out;
}

}  // namespace hl::datastore::internal

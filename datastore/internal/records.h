// The bucket listing of the database storage methods: the rows of a bucket select turned into
// records, each row read by the method's own record reader (the two layouts differ). Private to
// the datastore.
//
//   Statement select(db, SQL_SELECT_BUCKETS);
//   std::vector<BucketRecord> listing = records_of_rows(select, record_of_row);
#pragma once

#include <vector>

#include "core/bucket_record.h"
#include "datastore/internal/sqlite_db.h"

namespace hl::datastore::internal {

// Steps `select` to its end and returns record_of_row(row) of every row, in row order. Throws
// what stepping or `record_of_row` throws.
template <typename RecordOfRow>
[[nodiscard]] std::vector<core::BucketRecord> records_of_rows(Statement& select,
                                                              RecordOfRow&& record_of_row) {
  std::vector<core::BucketRecord> out;
  while (select.step()) out.push_back(record_of_row(select));
  return out;
}

}  // namespace hl::datastore::internal

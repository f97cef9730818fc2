// The query functions that read the datastore (find_bucket, query_bucket,
// query_bucket_eventcount) and nop, and the building of the registry that every query uses.
//
//   const Registry& registry = default_registry();   // built on first use, then only read
//   Registry mine = build_registry();                // a fresh one, for tests
#pragma once

#include "query/registry.h"

namespace hl::query {

// Registers find_bucket, query_bucket, query_bucket_eventcount and nop.
//   find_bucket(filter_str text, hostname = None): the id of the first bucket, in the
//     datastore's listing order, whose id contains filter_str and, when hostname is given and
//     true, whose metadata hostname equals it. QueryFunctionException "Unable to find bucket
//     matching '{}' (hostname filter set to '{}')" when none does.
//   query_bucket(bucketname text): the bucket's events between the namespace's STARTTIME and
//     ENDTIME (ISO texts), newest first, as new event objects. QueryFunctionException "There's
//     no bucket named '{}'" / "Unable to parse starttime/endtime for query_bucket".
//   query_bucket_eventcount(bucketname text): the number of those events; unreadable
//     STARTTIME/ENDTIME fail with core::ValueError (an unexpected error, not a query error).
//   nop(): 1.
void register_query_functions(Registry& registry);

// A registry with every query function: the four above, then the transform functions of
// query/transform_functions.h. Throws std::logic_error when two functions share a name.
[[nodiscard]] Registry build_registry();

// One process-wide registry built by build_registry() on first use and never changed
// afterwards. Thread-safe.
[[nodiscard]] const Registry& default_registry();

}  // namespace hl::query

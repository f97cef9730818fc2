/*
 * Implements the query functions that read the datastore and enters them, with their parameter
 * lists, in a Registry. A function gets a Call with its arguments, the datastore and the query's
 * namespace. The event functions check the bucket first and then take their time window from
 * STARTTIME and ENDTIME in that namespace, not from arguments. The default registry is built once
 * and shared by later callers.
 */
#include "query/functions.h"

#include <fmt/format.h>

#include "core/data_equal.h"
#include "core/errors.h"
#include "query/exceptions.h"
#include "query/transform_functions.h"

namespace hl::query {
namespace {

Value find_bucket(Call& call) {
  const std::string& filter = call.args[0].as_text();
  const Value& hostname = call.args[1];
  // A hostname that is not truthy turns the host check off, so the first id containing the filter
  // wins. An empty filter is contained in every id.
  const bool compare_host = hostname.truthy();
  // Nothing here requires the hostname to be text, so both sides are compared as JSON.
  const core::Json wanted_host = compare_host ? to_json(hostname) : core::Json();
  for (const core::BucketRecord& bucket : call.datastore.buckets()) {
    if (bucket.id.find(filter) == std::string::npos) continue;
    if (!compare_host || core::data_equal(core::Json(bucket.hostname), wanted_host)) {
      return bucket.id;
    }
  }
  throw QueryFunctionException(
      fmt::format("Unable to find bucket matching '{}' (hostname filter set to '{}')", filter,
                  text_form(hostname)));
}

void require_bucket(datastore::Datastore& datastore, const std::string& bucket_id) {
  if (!datastore.bucket_exists(bucket_id)) {
    throw QueryFunctionException(fmt::format("There's no bucket named '{}'", bucket_id));
  }
}

// The namespace's STARTTIME or ENDTIME as an instant; nullopt when missing, not text or not
// ISO 8601.
std::optional<core::Timestamp> read_bound(const Namespace& ns, const char* name) {
  auto it = ns.find(name);
  if (it == ns.end() || !it->second.is_text()) return std::nullopt;
  try {
    return core::parse_iso8601(it->second.as_text()).to_utc();
  } catch (const core::ValueError&) {
    return std::nullopt;
  }
}

Value query_bucket(Call& call) {
  const std::string& bucket_id = call.args[0].as_text();
  // Checked before the time bounds, so an unknown bucket is the error reported even when the
  // bounds are unreadable too.
  require_bucket(call.datastore, bucket_id);
  auto start = read_bound(call.ns, "STARTTIME");
  auto end = read_bound(call.ns, "ENDTIME");
  if (!start || !end) {
    throw QueryFunctionException("Unable to parse starttime/endtime for query_bucket");
  }
  return call.datastore[bucket_id]->get(-1, start, end);
}

// STARTTIME or ENDTIME parsed as ISO 8601; the parser's core::ValueError passes through.
core::Timestamp parse_bound(const Namespace& ns, const char* name) {
  auto it = ns.find(name);
  if (it == ns.end() || !it->second.is_text()) {
    throw core::ValueError(fmt::format("{} is not ISO 8601 text", name));
  }
  return core::parse_iso8601(it->second.as_text()).to_utc();
}

Value query_bucket_eventcount(Call& call) {
  const std::string& bucket_id = call.args[0].as_text();
  require_bucket(call.datastore, bucket_id);
  // Read in its own statement before ENDTIME, so when both are unreadable the error is about
  // STARTTIME.
  core::Timestamp start = parse_bound(call.ns, "STARTTIME");
  core::Timestamp end = parse_bound(call.ns, "ENDTIME");
  return call.datastore[bucket_id]->get_eventcount(start, end);
}

}  // namespace

void register_query_functions(Registry& registry) {
  // The datastore and namespace parameters take no place in call.args: filter_str is args[0] and
  // hostname args[1], though Param::datastore() stands first.
  registry.add("find_bucket",
               {Param::datastore(), Param::text("filter_str"), Param::with_default("hostname", {})},
               find_bucket);
  registry.add("query_bucket",
               {Param::datastore(), Param::query_namespace(), Param::text("bucketname")},
               query_bucket);
  registry.add("query_bucket_eventcount",
               {Param::datastore(), Param::query_namespace(), Param::text("bucketname")},
               query_bucket_eventcount);
  registry.add("nop", {}, [](Call&) -> Value { return 1; });
}

Registry build_registry() {
  Registry registry;
  register_query_functions(registry);
  register_transform_functions(registry);
  return registry;
}

const Registry& default_registry() {
  // C++ initialises a local static once, and concurrent first callers wait for it. If
  // build_registry() throws, the next call tries again.
  static const Registry registry = build_registry();
  return registry;
}

}  // namespace hl::query

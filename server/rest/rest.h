// The REST interface under /api/0/: one route per operation of ServerAPI, registered on a
// RestApi together with the request and answer models that validate and describe them.
//
//   RestApi rest(options, json);
//   register_rest_resources(rest, api);   // the api must outlive the RestApi
//
// Each register_* function adds the routes of one group; a new resource gets a function of its
// own (in a file of its own) and one call in register_rest_resources.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "server/api/api.h"
#include "server/rest/rest_api.h"

namespace hl::server {

// The documented answer of a route on one bucket when there is no bucket with that id.
extern const std::vector<std::pair<int, std::string>> NO_BUCKET;

// Every resource: the models, then the groups below, in this order.
void register_rest_resources(RestApi& rest, ServerAPI& api);

// The models Info, CreateBucket and UpdateBucket, and Event, Bucket and Export read from the
// JSON Schema documents. Throws core::SchemaError when a document cannot be read.
void register_models(RestApi& rest);
// GET info, GET/POST/PUT/DELETE buckets, export of all or one bucket, import, log.
void register_bucket_resources(RestApi& rest, ServerAPI& api);
// Events of a bucket: list, create, count, get, delete; and heartbeats with their lock.
void register_event_resources(RestApi& rest, ServerAPI& api);
// POST /api/0/query/ and its model Query: query errors answer 400 {"type", "message"}.
void register_query_resource(RestApi& rest, ServerAPI& api);
// GET /api/0/settings, GET and POST /api/0/settings/<key>, and the models Settings and
// SettingValue. A POST body larger than MAX_SETTING_VALUE_BYTES answers 413.
inline constexpr std::size_t MAX_SETTING_VALUE_BYTES = 1024 * 1024;
void register_settings_resources(RestApi& rest, ServerAPI& api);
// GET /api/0/sync: the state of sync through a shared folder, as `status` gives it
// ({"enabled": false} when sync is off). Registered by the application, not by
// register_rest_resources.
void register_sync_resource(RestApi& rest, std::function<core::Json()> status);

}  // namespace hl::server

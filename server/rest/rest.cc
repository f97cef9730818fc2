/*
 * Fills a RestApi with its models and then its routes. register_rest_resources is the entry point:
 * it adds the models first, then hands the same RestApi and ServerAPI to the bucket, event, query
 * and settings groups in turn.
 */
#include "server/rest/rest.h"

#include "core/schema.h"
#include "server/http/status.h"

namespace hl::server {

const std::vector<std::pair<int, std::string>> NO_BUCKET = {
    {http_status::NOT_FOUND, "No bucket with that id"}};

void register_models(RestApi& rest) {
  Models& models = rest.models();
  // Nothing here forbids further members, so an object that carries more than these four still
  // matches.
  models.add("Info", {{"type", "object"},
                      {"properties",
                       {{"hostname", {{"type", "string"}}},
                        {"version", {{"type", "string"}}},
                        {"testing", {{"type", "boolean"}}},
                        {"device_id", {{"type", "string"}}}}},
                      {"required", {"hostname", "version", "testing", "device_id"}}});
  // "file" must be present even when it is null, while "problem" and "backup" may be left out, as
  // they are reported only for a damaged file.
  models.add("Integrity",
             {{"type", "object"},
              {"description",
               "The database file's check, run after the start: writes wait for it and are "
               "refused (503) once it found the file damaged"},
              {"properties",
               {{"state", {{"type", "string"}, {"enum", {"checking", "ok", "damaged"}}}},
                {"file", {{"type", {"string", "null"}}}},
                {"problem", {{"type", "string"}}},
                {"backup",
                 {{"type", {"string", "null"}},
                  {"description", "The newest backup of the damaged file"}}}}},
              {"required", {"state", "file"}}});
  models.add("CreateBucket", {{"type", "object"},
                              {"properties",
                               {{"client", {{"type", "string"}}},
                                {"type", {{"type", "string"}}},
                                {"hostname", {{"type", "string"}}}}},
                              {"required", {"client", "type", "hostname"}}});
  // Without a "required" list a body may carry just the members to change, and even {} matches. A
  // "data" member that is not an object does not.
  models.add("UpdateBucket",
             {{"type", "object"},
              {"properties",
               {{"client", {{"type", "string"}}},
                {"type", {{"type", "string"}}},
                {"hostname", {{"type", "string"}}},
                {"data", {{"type", "object"}, {"description", "The bucket's new data object"}}}}}});
  // These three come from core's schemas by lower-case name but are registered capitalized, and
  // routes must use the capitalized form to refer to them.
  models.add("Event", core::get_json_schema("event"));
  models.add("Bucket", core::get_json_schema("bucket"));
  models.add("Export", core::get_json_schema("export"));
}

void register_rest_resources(RestApi& rest, ServerAPI& api) {
  register_models(rest);
  register_bucket_resources(rest, api);
  register_event_resources(rest, api);
  register_query_resource(rest, api);
  register_settings_resources(rest, api);
}

}  // namespace hl::server

// Routes of the settings kept beside the buckets: all of them, one by key, and setting one.
#include <fmt/format.h>

#include "server/api/exceptions.h"
#include "server/http/status.h"
#include "server/rest/rest.h"

namespace hl::server {

void register_settings_resources(RestApi& rest, ServerAPI& api) {
  rest.models().add("Settings", {{"type", "object"},
                                 {"description", "Setting key to its value (any JSON value)."},
                                 {"additionalProperties", true}});
  // The schema names no type, so it admits any JSON value, including null and plain numbers.
  rest.models().add("SettingValue", {{"description", "Any JSON value."}});
  Router& r = rest.router();
  r.add({.method = "GET",
         .path = "/api/0/settings",
         .doc = {.summary = "Every setting, key to value",
                 .tag = "settings",
                 .response_model = "Settings"},
         .handler = [&api](const RestRequest&) { return RestResponse::json(api.get_settings()); }});
  // The key must be a non-empty segment, so "/api/0/settings/" matches neither this route nor the
  // one above: its last segment is empty.
  r.add({.method = "GET",
         .path = "/api/0/settings/<key>",
         .doc = {.summary = "One setting's value",
                 .tag = "settings",
                 .response_model = "SettingValue",
                 .responses = {{http_status::BAD_REQUEST,
                                "The key is not 1 to 128 printable characters"},
                               {http_status::NOT_FOUND, "No setting with that key"}}},
         .handler = [&api](const RestRequest& req) {
           return RestResponse::json(api.get_setting(req.param("key")));
         }});
  r.add({.method = "POST",
         .path = "/api/0/settings/<key>",
         .doc = {.summary = "Set a setting to the JSON value in the body",
                 .tag = "settings",
                 .body_model = "SettingValue",
                 .responses = {{http_status::BAD_REQUEST, "A bad key, or a body that is not JSON"},
                               {http_status::PAYLOAD_TOO_LARGE, "The value is larger than 1 MiB"}}},
         .handler = [&api](const RestRequest& req) {
           // Counts the bytes of the body as sent, blanks between tokens included, not the size of
           // the decoded value. The test comes before req.json(), so an oversized body is refused
           // without being parsed; a body of exactly the limit passes.
           const std::size_t size = req.http().body.size();
           if (size > MAX_SETTING_VALUE_BYTES) {
             throw HttpError(http_status::PAYLOAD_TOO_LARGE, "SettingTooLarge",
                             fmt::format("A setting's value may take at most {} bytes of JSON; "
                                         "this one takes {}",
                                         MAX_SETTING_VALUE_BYTES, size));
           }
           // json() throws on an empty or malformed body while the arguments are being evaluated,
           // before set_setting is entered, so a bad body leaves the stored setting as it was.
           // Success is answered with an empty object.
           api.set_setting(req.param("key"), req.json());
           return RestResponse::json(core::Json::object());
         }});
}

}  // namespace hl::server

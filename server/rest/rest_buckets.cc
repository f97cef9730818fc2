// Routes of buckets as a whole: info, listing, create/update/delete, export, import and the log.
#include <fmt/format.h>

#include "core/errors.h"
#include "core/log.h"
#include "server/api/exceptions.h"
#include "server/http/status.h"
#include "server/rest/rest.h"
#include "server/rest/rest_input.h"

namespace hl::server {
namespace {

// Imports the member "buckets" of an export document, then its "settings" when it has them.
void import_document(ServerAPI& api, const core::Json& document, const std::string& source) {
  if (!document.is_object() || !document.contains("buckets")) {
    throw core::ValueError(
        fmt::format("{} is not an export document: it has no member 'buckets'", source));
  }
  api.import_all(document.at("buckets"));
  if (const auto it = document.find("settings"); it != document.end()) api.import_settings(*it);
}

RestResponse import_uploads(ServerAPI& api, const httplib::Request& http) {
  for (const auto& [field, file] : http.files) {
    if (file.filename.empty()) continue;  // a plain form field, not an upload
    core::Json document;
    try {
      if (file.content.find('\0') != std::string::npos) {
        throw core::ValueError("it holds a NUL byte");
      }
      document = core::Json::parse(file.content);
    } catch (const std::exception& e) {  // syntax errors, numbers out of range, NUL
      throw core::ValueError(
          fmt::format("Uploaded file '{}' is not a JSON document: {}", file.filename, e.what()));
    }
    import_document(api, document, fmt::format("Uploaded file '{}'", file.filename));
  }
  return RestResponse::json(nullptr);
}

bool has_uploads(const httplib::Request& http) {
  for (const auto& entry : http.files) {
    if (!entry.second.filename.empty()) return true;
  }
  return false;
}

}  // namespace

void register_bucket_resources(RestApi& rest, ServerAPI& api) {
  Router& r = rest.router();
  r.add({.method = "GET",
         .path = "/api/0/info",
         .doc = {.summary = "Server information: host name, version, testing mode, device id",
                 .tag = "info",
                 .response_model = "Info"},
         .handler = [&api](const RestRequest&) {
           const core::Json info = api.get_info();
           core::Json out = core::Json::object();
           for (const char* key : {"hostname", "version", "testing", "device_id"}) {
             out[key] = info.at(key);
           }
           return RestResponse::json(std::move(out));
         }});
  r.add({.method = "GET",
         .path = "/api/0/buckets/",
         .doc = {.summary = "Every bucket's metadata by id, with the end of its newest event",
                 .tag = "buckets"},
         .handler = [&api](const RestRequest&) { return RestResponse::json(api.get_buckets()); }});
  r.add({.method = "GET",
         .path = "/api/0/buckets/<bucket_id>",
         .doc = {.summary = "A bucket's metadata",
                 .tag = "buckets",
                 .response_model = "Bucket",
                 .responses = NO_BUCKET},
         .handler = [&api](const RestRequest& req) {
           return RestResponse::json(api.get_bucket_metadata(req.param("bucket_id")));
         }});
  r.add({.method = "POST",
         .path = "/api/0/buckets/<bucket_id>",
         .doc = {.summary = "Create a bucket",
                 .tag = "buckets",
                 .body_model = "CreateBucket",
                 .responses = {{http_status::NOT_MODIFIED,
                                "A bucket with that id exists; nothing changed"}}},
         .handler = [&api](const RestRequest& req) {
           const core::Json& body = req.json();
           const bool created =
               api.create_bucket(req.param("bucket_id"), required_text(body, "type"),
                                 required_text(body, "client"), required_text(body, "hostname"));
           return created ? RestResponse::json(core::Json::object())
                          : RestResponse::no_body(http_status::NOT_MODIFIED);
         }});
  r.add({.method = "PUT",
         .path = "/api/0/buckets/<bucket_id>",
         .doc = {.summary = "Change a bucket's type, client, host name or data",
                 .tag = "buckets",
                 .body_model = "UpdateBucket",
                 .responses = NO_BUCKET},
         .handler = [&api](const RestRequest& req) {
           const core::Json& body = req.json();
           std::optional<core::Json> data;
           require_object(body);
           if (auto it = body.find("data"); it != body.end() && !it->is_null()) data = *it;
           api.update_bucket(req.param("bucket_id"), optional_text(body, "type"),
                             optional_text(body, "client"), optional_text(body, "hostname"), data);
           return RestResponse::json(core::Json::object());
         }});
  r.add(
      {.method = "DELETE",
       .path = "/api/0/buckets/<bucket_id>",
       .doc = {.summary = "Delete a bucket and all its events",
               .tag = "buckets",
               .query = {{.name = "force",
                          .description = "Needs to be =1 to delete a bucket it non-testing mode"}},
               .responses = {{http_status::UNAUTHORIZED, "Not in testing mode and force is not 1"},
                             {http_status::NOT_FOUND, "No bucket with that id"}}},
       .handler = [&api](const RestRequest& req) {
         if (!api.testing() && req.query("force") != "1") {
           throw Unauthorized("DeleteBucketUnauthorized",
                              "Deleting buckets is only permitted if hl-server is running in "
                              "testing mode or if ?force=1");
         }
         api.delete_bucket(req.param("bucket_id"));
         return RestResponse::json(core::Json::object());
       }});
  r.add({.method = "GET",
         .path = "/api/0/export",
         .doc = {.summary = "Export every bucket with its events, and the settings",
                 .tag = "export",
                 .response_model = "Export",
                 .download = true},
         .handler = [&api](const RestRequest&) {
           RestResponse out = RestResponse::json(
               {{"buckets", api.export_all()}, {"settings", api.get_settings()}});
           out.headers.emplace_back("Content-Disposition", attachment("hl-buckets-export.json"));
           return out;
         }});
  r.add({.method = "GET",
         .path = "/api/0/buckets/<bucket_id>/export",
         .doc = {.summary = "Export one bucket with its events",
                 .tag = "export",
                 .response_model = "Export",
                 .download = true,
                 .responses = NO_BUCKET},
         .handler = [&api](const RestRequest& req) {
           core::Json record = api.export_bucket(req.param("bucket_id"));
           const std::string id = record.at("id").get<std::string>();
           RestResponse out = RestResponse::json({{"buckets", {{id, std::move(record)}}}});
           out.headers.emplace_back("Content-Disposition",
                                    attachment(fmt::format("hl-bucket-export_{}.json", id)));
           return out;
         }});
  r.add({.method = "POST",
         .path = "/api/0/import",
         .doc = {.summary = "Import buckets (and settings, when the document has them) from "
                            "uploaded export files or an export document",
                 .tag = "export",
                 .body_model = "Export",
                 .multipart_upload = true},
         .handler = [&api](const RestRequest& req) {
           if (has_uploads(req.http())) return import_uploads(api, req.http());
           import_document(api, req.json(), "The request body");
           return RestResponse::json(nullptr);
         }});
  r.add({.method = "GET",
         .path = "/api/0/log",
         .doc = {.summary = "The server's current log, newest entry first", .tag = "log"},
         .handler = [&api](const RestRequest&) { return RestResponse::json(api.get_log()); }});
}

}  // namespace hl::server

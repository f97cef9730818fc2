// Routes of buckets as a whole: info, listing, create/update/delete, export, import and the log.
#include <exception>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "core/errors.h"
#include "core/log.h"
#include "server/api/exceptions.h"
#include "server/api/export_stream.h"
#include "server/http/status.h"
#include "server/rest/rest.h"
#include "server/rest/rest_input.h"

namespace hl::server {
namespace {

// Runs `step`; an error it throws is kept in `error` and reading stops (false).
bool guarded(std::exception_ptr& error, const std::function<void()>& step) {
  // The steps run inside callbacks of the code that reads the body. The error is therefore carried
  // out through `error`, and the caller rethrows it once the read has returned.
  try {
    step();
    return true;
  } catch (...) {
    error = std::current_exception();
    return false;
  }
}

// For a read that failed without an error kept from the import itself; as an HttpError it answers
// 400 and not 500.
[[noreturn]] void body_not_read() {
  throw HttpError(http_status::BAD_REQUEST, "IncompleteBody",
                  "The request body could not be read to its end");
}

// Imports the uploaded files of a multipart form, each as its own import, in upload order: the
// uploads before a failing one stay imported. Plain form fields are ignored.
void import_uploads(ServerAPI& api, const RestRequest& req) {
  // The import of the part being read; null before the first upload and while a plain form field
  // is read.
  std::unique_ptr<ImportStream> current;
  std::string name;
  std::exception_ptr error;
  int uploads = 0;
  const auto finish_current = [&] {
    if (!current) return;
    // Moving the import out first leaves `current` null even when finish() throws, so the same
    // import cannot be finished a second time.
    const std::unique_ptr<ImportStream> done = std::move(current);
    done->finish();
  };
  // The first callback gets the head of each part, the second the pieces of its content. With
  // files A and B: the head of A begins import A, its pieces feed it, the head of B finishes A and
  // begins B, and the call after the read finishes B.
  const bool read = req.read_multipart(
      [&](const httplib::MultipartFormData& part) {
        return guarded(error, [&] {
          finish_current();
          // finish_current has left `current` null here, so the pieces of this field are dropped
          // by the second callback.
          if (part.filename.empty()) return;  // a plain form field, not an upload
          ++uploads;
          current = api.begin_import(fmt::format("Uploaded file '{}'", part.filename));
        });
      },
      [&](std::string_view piece) {
        return guarded(error, [&] {
          if (current) current->feed(piece);
        });
      });
  // The kept error is looked at before `read`, because a callback that stops the reading can make
  // `read` false as well, and the client would then be told of an incomplete body instead of the
  // real cause.
  if (error) std::rethrow_exception(error);
  if (!read) body_not_read();
  // No further head follows the last part, so its import is finished here. After a failed read
  // this line is not reached, and the import in progress is dropped without finish().
  finish_current();
  if (uploads == 0) req.require_json_content_type();  // a form without files: not an import
}

// An answer that sends the export document as it is written.
RestResponse streamed(ExportStream stream) {
  // stream_answer copies the stream function into its own lambda. With the export behind a
  // shared_ptr, every copy goes on from the same position, and the export lives until the last
  // copy is gone.
  auto shared = std::make_shared<ExportStream>(std::move(stream));
  return RestResponse::streamed([shared](std::string& piece) { return shared->next(piece); });
}

// Imports the request body, an export document, as it arrives.
void import_body(ServerAPI& api, const RestRequest& req) {
  req.require_json_content_type();
  const std::unique_ptr<ImportStream> import = api.begin_import("The request body");
  std::exception_ptr error;
  const bool read = req.read_body(
      [&](std::string_view piece) { return guarded(error, [&] { import->feed(piece); }); });
  // A syntax error can come from a piece, kept in `error`, or only from finish(), for example when
  // the document ends too soon. Both are turned into a 400 here; other errors pass through
  // unchanged.
  try {
    if (error) std::rethrow_exception(error);
    if (!read) body_not_read();
    import->finish();
  } catch (const ExportSyntaxError& e) {
    throw HttpError(http_status::BAD_REQUEST, "InvalidJSON", e.what());
  }
}

// The listing as answered: bucket id -> record, with "last_updated" (ISO text) for a bucket that
// holds events.
core::Json listing_json(const std::vector<BucketListing>& listing, core::RecordLayout layout) {
  // Starting from an object makes an empty listing answer {} and not null.
  core::Json out = core::Json::object();
  for (const auto& [record, last_updated] : listing) {
    core::Json entry = record.to_json(layout);
    if (last_updated) entry["last_updated"] = core::format_iso(*last_updated);
    out[record.id] = std::move(entry);
  }
  return out;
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
           // Only these four members are copied, so anything else get_info returns stays out of
           // the answer; a member added there must be added here to be seen.
           for (const char* key : {"hostname", "version", "testing", "device_id"}) {
             out[key] = info.at(key);
           }
           return RestResponse::json(std::move(out));
         }});
  r.add(
      {.method = "GET",
       .path = "/api/0/integrity",
       .doc = {.summary = "The database file's integrity check, run after the start: writes wait "
                          "for it and are refused (503) once it found the file damaged",
               .tag = "info",
               .response_model = "Integrity"},
       .handler = [&api](const RestRequest&) { return RestResponse::json(api.get_integrity()); }});
  r.add({.method = "GET",
         .path = "/api/0/buckets/",
         .doc = {.summary = "Every bucket's metadata by id, with the end of its newest event",
                 .tag = "buckets"},
         .handler = [&api](const RestRequest&) {
           return RestResponse::json(listing_json(api.get_buckets(), api.record_layout()));
         }});
  r.add({.method = "GET",
         .path = "/api/0/buckets/<bucket_id>",
         .doc = {.summary = "A bucket's metadata",
                 .tag = "buckets",
                 .response_model = "Bucket",
                 .responses = NO_BUCKET},
         .handler = [&api](const RestRequest& req) {
           const core::BucketRecord record = api.get_bucket_metadata(req.param("bucket_id"));
           return RestResponse::json(record.to_json(api.record_layout()));
         }});
  r.add({.method = "POST",
         .path = "/api/0/buckets/<bucket_id>",
         .doc = {.summary = "Create a bucket",
                 .tag = "buckets",
                 .body_model = "CreateBucket",
                 .responses = {{http_status::NOT_MODIFIED,
                                "A bucket with that id exists; nothing changed"}}},
         .handler = [&api](const RestRequest& req) {
           // body_model only describes the body. The route sets no validate_model, so handle_route
           // does not check it, and checking the three members is left to required_text.
           const core::Json& body = req.json();
           const bool created =
               api.create_bucket(req.param("bucket_id"), required_text(body, "type"),
                                 required_text(body, "client"), required_text(body, "hostname"));
           // By the rules of HTTP a 304 carries no body, so the two outcomes need different kinds
           // of answer.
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
           // A missing "data" and {"data": null} both leave `data` empty, while {"data": {}}
           // passes an empty object on to update_bucket.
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
         // Outside testing mode `force` must be exactly "1"; "true" or a missing value is refused
         // before anything is deleted. In testing mode it is not looked at.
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
           // An error thrown while the export is being set up still becomes an ordinary error
           // answer. Once the stream is running the status has been sent, and a failure can only
           // cut the document short.
           RestResponse out = streamed(ExportStream::all(api, !api.testing()));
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
           const std::string& id = req.param("bucket_id");
           // The id is also part of the offered file name: bucket "abc" gives
           // "hl-bucket-export_abc.json".
           RestResponse out = streamed(ExportStream::bucket(api, id, !api.testing()));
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
         .handler =
             [&api](const RestRequest& req) {
               // streams_body, set below, means the body has not been read yet. Each branch reads
               // it itself and feeds the import piece by piece, so the handler must not ask for
               // req.json() first.
               if (req.http().is_multipart_form_data()) {
                 import_uploads(api, req);
               } else {
                 import_body(api, req);
               }
               return RestResponse::json(nullptr);
             },
         .streams_body = true});
  r.add({.method = "GET",
         .path = "/api/0/log",
         .doc = {.summary = "The server's current log, newest entry first", .tag = "log"},
         .handler = [&api](const RestRequest&) { return RestResponse::json(api.get_log()); }});
}

}  // namespace hl::server

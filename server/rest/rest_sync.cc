// The route of sync's state: this device, the folder, every other device seen, unreadable files.
#include "server/rest/rest.h"

namespace hl::server {

// `status` is moved into the handler and lives as long as the route, so whatever it refers to must
// live that long too. An empty function would fail only when a request arrives, not here.
void register_sync_resource(RestApi& rest, std::function<core::Json()> status) {
  rest.models().add("SyncStatus",
                    {{"type", "object"},
                     {"description",
                      "Sync through a shared folder: whether it is on, the folder, this device, "
                      "every other device seen (host name, device id, its buckets, its newest "
                      "data and when it arrived) and the files that could not be read, with why."},
                     {"properties", {{"enabled", {{"type", "boolean"}}}}},
                     {"required", {"enabled"}}});
  rest.router().add({.method = "GET",
                     .path = "/api/0/sync",
                     .doc = {.summary = "The state of sync through a shared folder",
                             .tag = "sync",
                             .response_model = "SyncStatus"},
                     .handler = [status = std::move(status)](const RestRequest&) {
                       // Called anew for each request, so the answer shows the state at that
                       // moment. Only "enabled" is required by the model.
                       return RestResponse::json(status());
                     }});
}

}  // namespace hl::server

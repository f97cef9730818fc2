// Routes of the events of one bucket, and heartbeats.
#include <chrono>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/log.h"
#include "server/api/exceptions.h"
#include "server/http/status.h"
#include "server/rest/rest.h"
#include "server/rest/rest_input.h"

namespace hl::server {
namespace {

// Uses the same logger name as the code of RestApi, so messages from both appear under "rest".
const core::Logger& events_log() {
  static const auto log = core::get_logger("rest");
  return log;
}

// Holds the heartbeat lock for one request when it could be taken within a second; otherwise
// warns and lets the request go on without it.
class HeartbeatLockGuard {
 public:
  // This constructor of unique_lock calls try_lock_for: it waits up to one second and does not
  // throw on a timeout. owns_lock() then tells whether the lock was taken, and the destructor
  // unlocks only if it was. A request that waited in vain therefore never releases the lock of
  // another one.
  explicit HeartbeatLockGuard(std::timed_mutex& lock) : lock_(lock, std::chrono::seconds(1)) {
    if (!lock_.owns_lock()) {
      HL_WARNING(events_log(),
                 "Heartbeat lock could not be aquired within a reasonable time, this likely "
                 "indicates a bug.");
    }
  }

 private:
  std::unique_lock<std::timed_mutex> lock_;
};

// One posted event. Its data must be an object: anything else could be stored but not read
// back as an event (nor exported and imported again). Throws BadRequest for such data, and what
// Event::from_json throws.
core::EventPtr posted_event(const core::Json& item) {
  // {"data": [1]} and {"data": null} are both refused, since null is not an object either. An
  // event without "data", or an item that is no object at all, passes this check and is left to
  // Event::from_json.
  if (item.is_object()) {
    const auto data = item.find("data");
    if (data != item.end() && !data->is_object()) {
      throw BadRequest("Invalid POST data",
                       fmt::format("The member 'data' of an event must be a JSON object, not {}",
                                   core::kind_name(*data)));
    }
  }
  return core::make_event(core::Event::from_json(item));
}

}  // namespace

void register_event_resources(RestApi& rest, ServerAPI& api) {
  Router& r = rest.router();
  r.add(
      {.method = "GET",
       .path = "/api/0/buckets/<bucket_id>/events",
       .doc = {.summary = "A bucket's events, newest first",
               .tag = "events",
               .query =
                   {{.name = "limit",
                     .description = "the maximum number of requests to get",
                     .type = "integer"},
                    {.name = "start", .description = "Start date of events", .format = "date-time"},
                    {.name = "end", .description = "End date of events", .format = "date-time"}},
               .response_model = "Event",
               .response_is_list = true,
               .responses = NO_BUCKET},
       .handler = [&api](const RestRequest& req) {
         // Without a limit in the query, -1 is handed on to get_events.
         const std::int64_t limit = int_query(req, "limit", -1);
         const auto start = time_query(req, "start");
         const auto end = time_query(req, "end");
         return RestResponse::json(api.get_events(req.param("bucket_id"), limit, start, end));
       }});
  r.add(
      {.method = "POST",
       .path = "/api/0/buckets/<bucket_id>/events",
       .doc = {.summary = "Store one event or a list of events",
               .tag = "events",
               .body_model = "Event",
               .body_is_list = true,
               .responses = {{http_status::BAD_REQUEST, "The body is neither an event nor a list"},
                             {http_status::NOT_FOUND, "No bucket with that id"}}},
       .handler = [&api](const RestRequest& req) {
         const std::string& bucket_id = req.param("bucket_id");
         const core::Json& body = req.json();
         HL_DEBUG(events_log(), "Received post request for event in bucket '{}' and data: {}",
                  bucket_id, body.dump());
         // The whole body is turned into events before create_events is called. If the third of
         // three events is malformed, the exception leaves the handler here and the first two are
         // not stored either.
         core::EventList events;
         // A single event is handled as a list of one, so both forms take the same path to
         // create_events. A string, a number or null is refused.
         if (body.is_object()) {
           events.push_back(posted_event(body));
         } else if (body.is_array()) {
           for (const auto& item : body) events.push_back(posted_event(item));
         } else {
           throw BadRequest("Invalid POST data", "");
         }
         api.create_events(bucket_id, events);
         return RestResponse::json(nullptr);
       }});
  r.add({.method = "GET",
         .path = "/api/0/buckets/<bucket_id>/events/count",
         .doc = {.summary = "The number of a bucket's events",
                 .tag = "events",
                 .query = {{.name = "start",
                            .description = "Start date of eventcount",
                            .format = "date-time"},
                           {.name = "end",
                            .description = "End date of eventcount",
                            .format = "date-time"}},
                 .responses = NO_BUCKET},
         .handler = [&api](const RestRequest& req) {
           const auto start = time_query(req, "start");
           const auto end = time_query(req, "end");
           return RestResponse::json(api.get_eventcount(req.param("bucket_id"), start, end));
         }});
  r.add({.method = "GET",
         .path = "/api/0/buckets/<bucket_id>/events/<int:event_id>",
         .doc = {.summary = "One event by id",
                 .tag = "events",
                 .response_model = "Event",
                 .responses = {{http_status::NOT_FOUND,
                                "No such event (body null) or no such bucket"}},
                 .not_found_null = true},
         .handler = [&api](const RestRequest& req) {
           const std::string& bucket_id = req.param("bucket_id");
           const std::int64_t event_id = req.int_param("event_id");
           HL_DEBUG(events_log(), "Received get request for event with id '{}' in bucket '{}'",
                    event_id, bucket_id);
           auto event = api.get_event(bucket_id, event_id);
           // A missing event answers 404 with the JSON value null, not with the {"message": ...}
           // object that errors get; not_found_null above declares this for the route.
           return event ? RestResponse::json(std::move(*event))
                        : RestResponse::json(nullptr, http_status::NOT_FOUND);
         }});
  r.add({.method = "DELETE",
         .path = "/api/0/buckets/<bucket_id>/events/<int:event_id>",
         .doc = {.summary = "Delete one event by id", .tag = "events", .responses = NO_BUCKET},
         .handler = [&api](const RestRequest& req) {
           const std::string& bucket_id = req.param("bucket_id");
           const std::int64_t event_id = req.int_param("event_id");
           HL_DEBUG(events_log(), "Received delete request for event with id '{}' in bucket '{}'",
                    event_id, bucket_id);
           // The result of delete_event goes into "success" and does not change the status, so a
           // client has to read the body to learn whether an event was deleted.
           return RestResponse::json({{"success", api.delete_event(bucket_id, event_id)}});
         }});
  // The handler outlives this function, and a timed_mutex can be neither copied nor moved, so the
  // handler holds it through a shared_ptr. Copies of the handler then still share one mutex. There
  // is one for the whole route, so heartbeats of different buckets wait for each other too.
  auto heartbeat_lock = std::make_shared<std::timed_mutex>();
  r.add({.method = "POST",
         .path = "/api/0/buckets/<bucket_id>/heartbeat",
         .doc = {.summary = "Report the current state: extends the last event or stores a new one",
                 .tag = "events",
                 .query = {{.name = "pulsetime",
                            .description = "Largest timewindow allowed between heartbeats for "
                                           "them to merge",
                            .type = "number",
                            .required = true}},
                 .body_model = "Event",
                 .response_model = "Event",
                 .responses = {{http_status::BAD_REQUEST,
                                "Missing pulsetime or a body that is not an event"},
                               {http_status::NOT_FOUND, "No bucket with that id"}}},
         .validate_model = "Event",
         .handler = [&api, heartbeat_lock](const RestRequest& req) {
           // validate_model has already made handle_route check the body against "Event"; a body
           // that does not match was answered with 400 and the list of errors, and this handler
           // did not run.
           const core::Event event = core::Event::from_json(req.json());
           const auto pulsetime = duration_query(req, "pulsetime");
           // This tests whether a value is present, not whether it is zero. It comes before the
           // lock, so a request without pulsetime does not hold up other heartbeats.
           if (!pulsetime) {
             throw BadRequest("MissingParameter", "Missing required parameter pulsetime");
           }
           core::EventPtr result;
           {
             // A heartbeat extends the last event or stores a new one, so two running at once
             // could both start from the same last event. The lock lets them run one after the
             // other, except after a timeout. The inner block ends the guard before the answer is
             // built, which keeps the time under the lock short.
             HeartbeatLockGuard guard(*heartbeat_lock);
             result = api.heartbeat(req.param("bucket_id"), event, *pulsetime);
           }
           return RestResponse::json(result->to_json_dict());
         }});
}

}  // namespace hl::server

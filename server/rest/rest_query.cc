// The query route: runs query statements over one or more time periods.
#include <string>
#include <vector>

#include "server/http/status.h"
#include "server/rest/rest.h"

namespace hl::server {
namespace {

core::Json query_model() {
  // The doubled braces around type and string make an object; a single pair would make a
  // two-element array. Both members of the model start as copies of this schema and differ only in
  // their description.
  const core::Json text_list = {{"type", "array"}, {"items", {{"type", "string"}}}};
  core::Json periods = text_list;
  periods["description"] = "List of periods to query";
  core::Json statements = text_list;
  statements["description"] = "String list of query statements";
  return {{"type", "object"},
          {"properties", {{"timeperiods", periods}, {"query", statements}}},
          {"required", {"timeperiods", "query"}}};
}

}  // namespace

void register_query_resource(RestApi& rest, ServerAPI& api) {
  // The route below refers to the model by this name, in body_model for the documentation and in
  // validate_model for the check, so the three strings must stay equal.
  rest.models().add("Query", query_model());
  rest.router().add(
      {.method = "POST",
       .path = "/api/0/query/",
       .doc = {.summary = "Run query statements for each time period; one result per period",
               .tag = "query",
               .query = {{.name = "name",
                          .description = "Name of the query (required if using cache)"}},
               .body_model = "Query",
               .responses = {{http_status::BAD_REQUEST,
                              "A query error: {\"type\": <kind>, \"message\": <text>}, or a "
                              "body that is not a Query"}}},
       .validate_model = "Query",
       .handler = [&api](const RestRequest& req) {
         const core::Json& body = req.json();
         // The handler relies on validate_model: the schema requires both members as arrays of
         // strings, so at() and get() need no checks of their own here. A change to query_model
         // must keep to the types read here.
         const auto timeperiods = body.at("timeperiods").get<std::vector<std::string>>();
         const auto statements = body.at("query").get<std::vector<std::string>>();
         const std::string name = req.query("name").value_or("");
         // A query error (query::QueryException) becomes the 400 answer at the REST boundary.
         return RestResponse::json(api.query2(name, statements, timeperiods, false));
       }});
}

}  // namespace hl::server

/*
 * Describes the REST routes as an OpenAPI document and as an HTML page. For the document,
 * openapi_path translates each route's path and collects its path parameters, then operation adds
 * the query parameters, request body and responses. The models are copied in afterwards as
 * components. Routes point to models by name alone, and nothing here checks that a named model
 * exists.
 */
#include "server/rest/openapi.h"

#include <fmt/format.h>

#include "server/http/custom_static.h"
#include "server/http/status.h"

namespace hl::server {
namespace {

constexpr std::string_view ERROR_MODEL = "Error";

// OpenAPI keys the operations of a path by lower-case method, such as "get". The cast to unsigned
// char is needed because std::tolower is undefined for negative values.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "/a/<b>/<int:c>" -> "/a/{b}/{c}", with the path parameters in order.
std::string openapi_path(const std::string& path, core::Json& parameters) {
  std::string out;
  for (const auto part : split_path(path)) {
    out += '/';
    if (part.size() >= 2 && part.front() == '<' && part.back() == '>') {
      std::string_view inner = part.substr(1, part.size() - 2);
      // For "<int:c>", inner is "int:c"; dropping 4 characters leaves the name "c", documented as
      // an integer of at least 0. Any other "<b>" is documented as a string.
      const bool integer = inner.rfind("int:", 0) == 0;
      if (integer) inner.remove_prefix(4);
      // Doubled braces print as literal ones, so "b" becomes "{b}".
      out += fmt::format("{{{}}}", inner);
      core::Json schema = {{"type", integer ? "integer" : "string"}};
      if (integer) schema["minimum"] = 0;
      parameters.push_back(
          {{"name", std::string(inner)}, {"in", "path"}, {"required", true}, {"schema", schema}});
    } else {
      out += part;
    }
  }
  return out;
}

core::Json model_ref(const std::string& model, bool list) {
  core::Json ref = {{"$ref", "#/components/schemas/" + model}};
  if (!list) return ref;
  return {{"type", "array"}, {"items", ref}};
}

// Rewrites "#/definitions/x" references of `model` to its components, in place.
void rewrite_refs(core::Json& value, const std::string& model) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (key == "$ref" && member.is_string()) {
        const std::string ref = member.get<std::string>();
        constexpr std::string_view prefix = "#/definitions/";
        if (ref.rfind(prefix, 0) == 0) {
          // For model "M", "#/definitions/x" becomes "#/components/schemas/M.x", the name
          // build_openapi gives that definition. References with another prefix stay as they are.
          member = "#/components/schemas/" + model + "." + ref.substr(prefix.size());
        }
      } else {
        rewrite_refs(member, model);
      }
    }
  } else if (value.is_array()) {
    for (auto& item : value) rewrite_refs(item, model);
  }
}

// `parameters` arrives with the path parameters already in it, and the query parameters are
// appended after them.
core::Json operation(const Route& route, core::Json parameters) {
  const RouteDoc& doc = route.doc;
  core::Json op = {{"summary", doc.summary}};
  if (!doc.tag.empty()) op["tags"] = {doc.tag};
  for (const auto& p : doc.query) {
    core::Json schema = {{"type", p.type}};
    if (!p.format.empty()) schema["format"] = p.format;
    parameters.push_back({{"name", p.name},
                          {"in", "query"},
                          {"required", p.required},
                          {"description", p.description},
                          {"schema", schema}});
  }
  if (!parameters.empty()) op["parameters"] = parameters;
  if (!doc.body_model.empty() || doc.multipart_upload) {
    core::Json content = core::Json::object();
    if (!doc.body_model.empty()) {
      core::Json schema = model_ref(doc.body_model, false);
      // Such a route takes either one object of the model or an array of them.
      if (doc.body_is_list) schema = {{"oneOf", {schema, model_ref(doc.body_model, true)}}};
      content["application/json"] = {{"schema", schema}};
    }
    // Can stand beside the JSON form in the same content object. Each form field, whatever its
    // name, is described as a binary file.
    if (doc.multipart_upload) {
      content["multipart/form-data"] = {
          {"schema",
           {{"type", "object"},
            {"additionalProperties", {{"type", "string"}, {"format", "binary"}}}}}};
    }
    op["requestBody"] = {{"required", true}, {"content", content}};
  }
  core::Json ok = {
      {"description", doc.download ? "Success (offered as a file download)" : "Success"}};
  if (!doc.response_model.empty()) {
    ok["content"] = {
        {"application/json", {{"schema", model_ref(doc.response_model, doc.response_is_list)}}}};
  } else {
    // An empty schema matches any JSON value, so the answer is documented as JSON without a stated
    // shape.
    ok["content"] = {{"application/json", {{"schema", core::Json::object()}}}};
  }
  core::Json responses = {{"200", ok}};
  const auto error = [](const std::string& meaning, bool may_be_null = false) {
    core::Json schema = {{"$ref", "#/components/schemas/" + std::string(ERROR_MODEL)}};
    // For routes that may answer a missing item with a plain null instead of an error object.
    if (may_be_null) schema = {{"oneOf", {schema, {{"type", "null"}}}}};
    return core::Json{{"description", meaning},
                      {"content", {{"application/json", {{"schema", schema}}}}}};
  };
  // Every route checks the Host header first.
  responses["400"] = error("The Host header is missing or names another machine");
  // Runs after the general 400 is set, so a route's own 400 replaces it and has to repeat the Host
  // header meaning.
  for (const auto& [status, meaning] : doc.responses) {
    if (status == http_status::NOT_MODIFIED) {
      // A 304 answer has no body, so it gets a description but no content.
      responses["304"] = {{"description", meaning}};
    } else if (status == http_status::BAD_REQUEST) {
      responses["400"] =
          error(meaning + "; or the Host header is missing or names another machine");
    } else {
      responses[std::to_string(status)] =
          error(meaning, status == http_status::NOT_FOUND && doc.not_found_null);
    }
  }
  // Set after the loop, so this text and the 500 below replace whatever a route says about those
  // statuses itself.
  responses["405"] = error("Not a method of this path (the Allow header lists the methods)");
  if (!doc.body_model.empty()) {
    responses["415"] = error("The body was sent with a Content-Type other than JSON");
  }
  responses["500"] = error(
      "The request could not be carried out: a parameter, body member or timestamp that "
      "cannot be read, or an internal error");
  op["responses"] = responses;
  return op;
}

}  // namespace

core::Json build_openapi(const Router& router, const Models& models, std::string_view version) {
  core::Json paths = core::Json::object();
  for (const Route* route : router.routes()) {
    core::Json parameters = core::Json::array();
    const std::string path = openapi_path(route->path, parameters);
    // Routes with the same path share one object, with one member per method. "/a/<x>" and
    // "/a/<int:x>" both become "/a/{x}", so with the same method the later one would replace the
    // earlier.
    paths[path][lower(route->method)] = operation(*route, std::move(parameters));
  }
  core::Json schemas = core::Json::object();
  // Added by hand because the error responses of each operation refer to it. The models follow, so
  // one registered under this same name would replace it.
  schemas[ERROR_MODEL] = {{"type", "object"},
                          {"description", "An error answer"},
                          {"properties", {{"message", {{"type", "string"}}}}},
                          {"required", {"message"}}};
  for (const auto& [name, original] : models.all()) {
    // Works on a copy, since the registered schema must keep its own "#/definitions/" references.
    core::Json schema = original;
    // A JSON Schema may also be a plain true or false, which is copied unchanged.
    if (schema.is_object()) {
      schema.erase("$schema");
      if (schema.contains("definitions") && schema["definitions"].is_object()) {
        for (auto& [def_name, def] : schema["definitions"].items()) {
          core::Json moved = def;
          rewrite_refs(moved, name);
          // The model's name in front keeps definitions apart: an "x" in both A and B becomes
          // "A.x" and "B.x". Each is rewritten before it is stored, because definitions can refer
          // to one another.
          schemas[name + "." + def_name] = std::move(moved);
        }
        schema.erase("definitions");
      }
      rewrite_refs(schema, name);
    }
    schemas[name] = std::move(schema);
  }
  return {{"openapi", "3.1.0"},
          {"info",
           {{"title", "Hourlight API"},
            {"version", std::string(version)},
            {"description",
             "The REST interface of hl-server: buckets of events, heartbeats, export and import, "
             "queries and the server log. Every route checks the Host header: it must be "
             "localhost, 127.0.0.1 or the address the server listens on."}}},
          {"paths", paths},
          {"components", {{"schemas", schemas}}}};
}

std::string apidocs_page(const Router& router, bool viewer_available) {
  if (viewer_available) {
    return R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Hourlight API</title>
<link rel="stylesheet" href="/api/apidocs/swagger-ui.css">
</head>
<body>
<div id="swagger-ui"></div>
<script src="/api/apidocs/swagger-ui-bundle.js"></script>
<script src="/api/apidocs/init.js"></script>
</body>
</html>
)";
  }
  std::string rows;
  for (const Route* route : router.routes()) {
    // Paths contain parts such as "<b>", which a browser would read as tags if they were not
    // escaped.
    rows += fmt::format("<tr><td>{}</td><td><code>{}</code></td><td>{}</td></tr>\n", route->method,
                        html_escape(route->path), html_escape(route->doc.summary));
  }
  // This text is a format string, so a literal brace added to it, in a style rule for instance,
  // must be doubled. The viewer page above is returned as it stands and needs no doubling.
  return fmt::format(R"(<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Hourlight API</title></head>
<body>
<h1>Hourlight API</h1>
<p>The OpenAPI document: <a href="/api/openapi.json">/api/openapi.json</a>.
The interactive viewer is not installed in this build.</p>
<table>
<tr><th>Method</th><th>Path</th><th>What it does</th></tr>
{}</table>
</body>
</html>
)",
                     rows);
}

}  // namespace hl::server

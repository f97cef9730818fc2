// The REST interface's self-description: an OpenAPI 3.1 document built from the route table and
// the models, and the HTML of the browsable page at /api/.
//
//   core::Json doc = build_openapi(rest.router(), rest.models(), "v0.12.3b7");
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "server/rest/models.h"
#include "server/rest/router.h"

namespace hl::server {

// The document: every route under "paths" (templates written with {name}), its path and query
// parameters with their descriptions, the request body and answer models as references, and
// every model under components/schemas. A model's own "definitions" become components named
// "<Model>.<definition>" and its "#/definitions/..." references are rewritten to them.
[[nodiscard]] core::Json build_openapi(const Router& router, const Models& models,
                                       std::string_view version);

// The page at /api/: the bundled viewer reading /api/openapi.json when `viewer_available`, else
// a plain page listing every route and linking the JSON document. Works without network access.
[[nodiscard]] std::string apidocs_page(const Router& router, bool viewer_available);

}  // namespace hl::server

// The request and answer models of the REST interface: JSON Schema documents by model name, each
// with its compiled validator. Routes name their models; the REST group validates bodies against
// them and the OpenAPI document lists them under components/schemas.
//
//   Models models;
//   models.add("Query", query_schema);
//   const core::SchemaValidator* v = models.validator("Query");   // null for an unknown name
#pragma once

#include <map>
#include <string>

#include "core/json.h"
#include "core/schema.h"

namespace hl::server {

// The JSON Schema documents of the request and answer models, by model name.
class Models {
 public:
  // Adds or replaces a model. Throws core::SchemaError when `schema` cannot be compiled.
  void add(const std::string& name, core::Json schema);
  [[nodiscard]] const core::Json* schema(const std::string& name) const;
  [[nodiscard]] const core::SchemaValidator* validator(const std::string& name) const;
  [[nodiscard]] const std::map<std::string, core::Json>& all() const { return schemas_; }

 private:
  std::map<std::string, core::Json> schemas_;
  std::map<std::string, core::SchemaValidator> validators_;
};

}  // namespace hl::server

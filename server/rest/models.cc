/*
 * Keeps schemas and their compiled validators in two maps under the same names.
 */
#include "server/rest/models.h"

#include <utility>

namespace hl::server {

void Models::add(const std::string& name, core::Json schema) {
  // Compiled before either map changes, so a schema that throws leaves both as they were, and
  // before `schema` is moved from.
  validators_.insert_or_assign(name, core::SchemaValidator(schema));
  schemas_.insert_or_assign(name, std::move(schema));
}

const core::Json* Models::schema(const std::string& name) const {
  const auto it = schemas_.find(name);
  return it == schemas_.end() ? nullptr : &it->second;
}

const core::SchemaValidator* Models::validator(const std::string& name) const {
  const auto it = validators_.find(name);
  return it == validators_.end() ? nullptr : &it->second;
}

}  // namespace hl::server

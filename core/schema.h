// JSON Schema documents (draft 7) that ship with the programs, and validation against them. The
// documents lie in a "schemas" directory found from the running program's own location, never
// from the working directory or the user's directories:
//   <directory of the program>/schemas/<name>.json           (the build tree: build/bin/schemas)
//   <directory of the program>/../share/hourlight/schemas/   (an installed program)
// The documents are "event" (an event's JSON form; validates heartbeat bodies), "bucket" (a
// bucket metadata record) and "export" (an export document, also the import body).
//
//   const hl::core::SchemaValidator event_schema(hl::core::get_json_schema("event"));
//   if (auto errors = event_schema.validate(body); !errors.empty()) { ...answer 400... }
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace hl::core {

// A schema document could not be found, read or parsed, or is not a usable JSON Schema. The
// message names the document.
class SchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The schemas directory of the running program (see above). Throws SchemaError naming the places
// searched when none exists. Thread-safe.
[[nodiscard]] std::string schema_dir();

// Reads and parses <schema_dir()>/<name>.json, again on every call (nothing is cached). `name` is
// a plain document name (letters, digits, "_" and "-"). Throws SchemaError for another name, a
// missing or unreadable file, or text that is not JSON. Thread-safe.
[[nodiscard]] Json get_json_schema(std::string_view name);

// The same, from the directory `dir` instead of schema_dir().
[[nodiscard]] Json read_json_schema(const std::string& dir, std::string_view name);

// A parsed schema, ready to check documents against. Copies share the parsed schema.
// Thread-safe: validate may run on many threads at once.
class SchemaValidator {
 public:
  // Throws SchemaError when `schema` is not a JSON Schema that can be used.
  explicit SchemaValidator(const Json& schema);

  // Empty when `document` satisfies the schema; otherwise one line per failure, each
  // "<where>: <what>" (where is a path such as "<root> [duration]").
  [[nodiscard]] std::vector<std::string> validate(const Json& document) const;

 private:
  struct Parsed;
  std::shared_ptr<const Parsed> parsed_;
};

}  // namespace hl::core

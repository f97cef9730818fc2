/*
 * Locates the schema documents relative to the running executable, loads them as JSON and checks
 * other documents against them with valijson. The Json that get_json_schema returns goes into a
 * SchemaValidator, whose constructor parses it once for validate to use on each call. Problems
 * with finding, reading or parsing a schema are thrown as SchemaError, while a document that
 * breaks the schema is reported through the returned list.
 */
#include "core/schema.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace hl::core {
namespace {

namespace fs = std::filesystem;

// Neither "." nor "/" passes, so a name joined to a directory cannot point outside it: "../bucket"
// is refused at its first character.
bool is_plain_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Linux keeps the executable's path in this link, so the result does not depend on the working
// directory.
fs::path program_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw SchemaError("Cannot find the program's own directory: " + ec.message());
  return exe.parent_path();
}

}  // namespace

struct SchemaValidator::Parsed {
  valijson::Schema schema;
};

std::string schema_dir() {
  const fs::path dir = program_dir();
  // Order matters: when both directories exist, the one beside the program wins.
  const std::array<fs::path, 2> candidates = {dir / "schemas",
                                              dir / ".." / "share" / "hourlight" / "schemas"};
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // With an error code this call returns false instead of throwing, so a candidate that cannot
    // be examined just leads to the next.
    if (fs::is_directory(candidate, ec)) return candidate.lexically_normal().string();
  }
  throw SchemaError("No schemas directory found at '" + candidates[0].string() + "' or '" +
                    candidates[1].lexically_normal().string() + "'");
}

Json get_json_schema(std::string_view name) { return read_json_schema(schema_dir(), name); }

Json read_json_schema(const std::string& dir, std::string_view name) {
  if (!is_plain_name(name)) throw SchemaError("Invalid schema name '" + std::string(name) + "'");
  const std::string path = (fs::path(dir) / (std::string(name) + ".json")).string();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SchemaError("Cannot read JSON schema '" + path + "'");
  std::stringstream text;
  // An empty file leaves the text empty, which the parser rejects, so that case ends as a
  // SchemaError too.
  text << in.rdbuf();
  try {
    return Json::parse(text.str());
  } catch (const Json::exception& e) {
    throw SchemaError("Invalid JSON in schema '" + path + "': " + e.what());
  }
}

SchemaValidator::SchemaValidator(const Json& schema) {
  auto parsed = std::make_shared<Parsed>();
  // The adapter reads nlohmann::json and refers to it without copying, so this copy must outlive
  // the adapter.
  const nlohmann::json plain = schema;
  try {
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    valijson::adapters::NlohmannJsonAdapter adapter(plain);
    parser.populateSchema(adapter, parsed->schema);
  } catch (const std::exception& e) {
    throw SchemaError(std::string("Unusable JSON schema: ") + e.what());
  }
  parsed_ = std::move(parsed);
}

std::vector<std::string> SchemaValidator::validate(const Json& document) const {
  const nlohmann::json plain = document;
  valijson::Validator validator;
  valijson::ValidationResults results;
  valijson::adapters::NlohmannJsonAdapter target(plain);
  std::vector<std::string> errors;
  if (validator.validate(parsed_->schema, target, &results)) return errors;
  valijson::ValidationResults::Error error;
  // popError removes each error it hands over, so the loop ends once the results are drained.
  while (results.popError(error)) {
    std::string where;
    for (const auto& part : error.context) where += part;
    errors.push_back(where + ": " + error.description);
  }
  return errors;
}

}  // namespace hl::core

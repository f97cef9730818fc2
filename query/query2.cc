#include "query/query2.h"

#include <fmt/format.h>

#include "core/errors.h"
#include "core/log.h"
#include "query/exceptions.h"
#include "query/internal/unicode.h"

namespace hl::query {
namespace {

const core::Logger& query_log() {
  static const core::Logger log = core::get_logger("query");
  return log;
}

// A bound as the namespace shows it: with the offset given, or +00:00 when there is none.
std::string bound_text(const core::DateTime& bound) {
  core::DateTime shown = bound;
  if (!shown.offset) shown.offset = std::chrono::minutes{0};
  return core::format_iso(shown);
}

}  // namespace

Namespace create_namespace() {
  return Namespace{{"True", true}, {"true", true}, {"False", false}, {"false", false}};
}

void interpret(const QVariable& target, const QToken& value, Namespace& ns,
               datastore::Datastore& datastore, const Registry& registry) {
  Context context{datastore, ns, registry};
  Value result = value.interpret(context);
  ns.insert_or_assign(target.name, std::move(result));
}

Value get_return(const Namespace& ns) {
  auto it = ns.find("RETURN");
  if (it == ns.end()) {
    throw QueryParseException("Query doesn't assign the RETURN variable, nothing to respond");
  }
  return it->second;
}

Value query(const std::string& name, std::string_view query_text, const core::DateTime& start,
            const core::DateTime& end, datastore::Datastore& datastore, const Registry& registry) {
  Namespace ns = create_namespace();
  ns.insert_or_assign("NAME", name);
  ns.insert_or_assign("STARTTIME", bound_text(start));
  ns.insert_or_assign("ENDTIME", bound_text(end));
  std::string_view remaining = query_text;
  while (true) {
    const std::size_t semicolon = remaining.find(';');
    const std::string_view statement = internal::trim(remaining.substr(0, semicolon));
    if (!statement.empty()) {
      HL_DEBUG(query_log(), "Parsing: {}", statement);
      Statement parsed = parse_statement(statement, ns);
      hand_over_target(parsed);
      interpret(*parsed.target, *parsed.value, ns, datastore, registry);
    }
    if (semicolon == std::string_view::npos) break;
    remaining.remove_prefix(semicolon + 1);
  }
  return get_return(ns);
}

core::Json query2(const std::string& name, const std::vector<std::string>& query_texts,
                  const std::vector<std::string>& timeperiods, datastore::Datastore& datastore,
                  const Registry& registry) {
  std::string query_text;
  for (const std::string& statement : query_texts) query_text += statement;
  core::Json results = core::Json::array();
  std::size_t total = 0;
  for (const std::string& period : timeperiods) {
    const std::size_t slash = period.find('/');
    if (slash == std::string::npos) {
      throw core::ValueError(fmt::format("Time period '{}' is not of the form start/end", period));
    }
    const std::size_t second_end = period.find('/', slash + 1);
    const auto start = core::parse_iso8601(std::string_view(period).substr(0, slash));
    const auto end = core::parse_iso8601(std::string_view(period).substr(
        slash + 1, second_end == std::string::npos ? std::string::npos : second_end - slash - 1));
    Value result = query(name, query_text, start, end, datastore, registry);
    total += expanded_size(result, MAX_RESULT_VALUES);
    if (total > MAX_RESULT_VALUES) {
      throw QueryInterpretException(
          fmt::format("Query result too large: more than {} values to send", MAX_RESULT_VALUES));
    }
    results.push_back(to_json(result));
  }
  return results;
}

}  // namespace hl::query

// libFuzzer target for the query reader and evaluator: the input is a query text. Each
// statement must parse into a tree or fail with a QueryParseException; the whole query then
// runs over a small memory datastore with every registered function, and may fail only with an
// exception (never a crash, a sanitizer report or a hang). Build and run with scripts/fuzz.sh.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "datastore/datastore.h"
#include "query/exceptions.h"
#include "query/functions.h"
#include "query/internal/unicode.h"
#include "query/query2.h"
#include "query/tokens.h"

namespace {

using namespace hl;

datastore::Datastore& fuzz_datastore() {
  static datastore::Datastore* ds = [] {
    auto* d = new datastore::Datastore(datastore::find_storage_method("memory"));
    auto created = core::DateTime::utc(core::parse_iso8601("2024-01-01T00:00:00Z").to_utc());
    auto b = d->create_bucket("b", "window", "c", "h", created);
    for (int i = 0; i < 20; ++i) {
      auto e =
          core::make_event(created.wall + std::chrono::minutes(i), std::chrono::seconds(30),
                           core::Json{{"app", i % 3 == 0 ? "x" : "y"},
                                      {"title", "t" + std::to_string(i % 5)},
                                      {"url", "https://www.example.org/a?b=" + std::to_string(i)}});
      b->insert(e);
    }
    return d;
  }();
  return *ds;
}

// Every statement on its own: a tree or a QueryParseException, nothing else.
void parse_each(std::string_view text) {
  const query::Namespace ns = query::create_namespace();
  while (true) {
    const std::size_t semicolon = text.find(';');
    const std::string_view statement = query::internal::trim(text.substr(0, semicolon));
    if (!statement.empty()) {
      try {
        (void)query::parse_statement(statement, ns);
      } catch (const query::QueryParseException&) {
      }
    }
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  parse_each(text);
  try {
    const core::Json result =
        query::query2("fuzz", {std::string(text)},
                      {"2024-01-01T00:00:00+00:00/2024-01-02T00:00:00+00:00"}, fuzz_datastore());
    (void)result.dump(-1, ' ', false, core::Json::error_handler_t::replace);
  } catch (const std::exception&) {
    // Refusals of every kind are fine; crashes and hangs are not.
  }
  return 0;
}

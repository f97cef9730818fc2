// libFuzzer target for the export/import document: the input is an uploaded export file, read as
// a stream in pieces. A document that imports into an empty in-memory server must be JSON, and
// must export as a document that imports into another empty server and exports the same again
// (buckets and events compared as sets: events with equal times may list in either order).
// Refusals must be exceptions; an import that fails must leave the server empty. Build and run
// with scripts/fuzz.sh.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "datastore/datastore.h"
#include "server/api/api.h"

namespace {

using namespace hl;

std::unique_ptr<server::ServerAPI> fresh_api() {
  return std::make_unique<server::ServerAPI>(
      std::make_unique<datastore::Datastore>(datastore::find_storage_method("memory")), false);
}

// The export with each bucket's events sorted by their text, for comparison.
core::Json comparable(core::Json exported) {
  for (auto& [id, record] : exported.items()) {
    std::vector<std::string> events;
    for (const auto& e : record["events"]) events.push_back(e.dump());
    std::sort(events.begin(), events.end());
    record["events"] = events;
  }
  return exported;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The document arrives in pieces as a request body does; their size follows from the input's.
  const std::size_t piece = 1 + size % 61;

  auto api = fresh_api();
  try {
    auto import = api->begin_import("fuzz input");
    for (std::size_t at = 0; at < text.size(); at += piece) import->feed(text.substr(at, piece));
    import->finish();
  } catch (const std::exception&) {
    if (!api->get_buckets().empty()) std::abort();  // a failed import stores nothing
    return 0;
  }
  // What the stream reader accepts must be JSON.
  if (core::Json::parse(text, nullptr, /*allow_exceptions=*/false).is_discarded()) std::abort();
  const core::Json exported = api->export_all();
  auto again = fresh_api();
  again->import_all(exported);  // an export must import (an exception here is a fault)
  if (comparable(again->export_all()) != comparable(exported)) std::abort();
  (void)exported.dump(-1, ' ', false, core::Json::error_handler_t::replace);
  return 0;
}

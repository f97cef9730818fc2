// libFuzzer target for timestamp parsing: the input is ISO 8601 text as clients send it (event
// timestamps, query periods, creation times). Text that parses must print as ISO text that
// parses back to the same reading and offset; other text must be refused with ValueError.
// Build and run with scripts/fuzz.sh.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/errors.h"
#include "core/time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hl;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  core::DateTime parsed;
  try {
    parsed = core::parse_iso8601(text);
  } catch (const core::ValueError&) {
    return 0;
  }
  const std::string printed = core::format_iso(parsed);
  const core::DateTime again = core::parse_iso8601(printed);  // must not throw
  if (!(again == parsed)) std::abort();
  (void)core::format_iso(parsed.to_utc());
  (void)core::format_log(parsed);
  return 0;
}

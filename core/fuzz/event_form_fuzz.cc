// libFuzzer target for the event JSON form: the input is a request body. Whatever parses as JSON
// goes through Event::from_json; an event that is accepted must come back through its JSON form
// unchanged (from_json of to_json_dict is a fixed point). Refusals must be the module's typed
// errors; crashes, sanitizer reports and hangs are faults. Build and run with scripts/fuzz.sh.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "core/models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hl;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const core::Json body = core::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return 0;
  const auto check = [](const core::Json& item) {
    core::Json first;
    try {
      first = core::Event::from_json(item).to_json_dict();
    } catch (const core::ValueError&) {
      return;
    } catch (const core::TypeError&) {
      return;
    }
    const core::Json second = core::Event::from_json(first).to_json_dict();
    if (first != second) std::abort();  // the JSON form of an event must read back as itself
    (void)first.dump(-1, ' ', false, core::Json::error_handler_t::replace);
  };
  if (body.is_array()) {
    for (const auto& item : body) check(item);
  } else {
    check(body);
  }
  return 0;
}

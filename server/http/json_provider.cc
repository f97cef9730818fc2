/*
 * Serialises finished JSON values; dumps() does not call the default_value() overloads, which turn
 * times and durations into JSON separately.
 */
#include "server/http/json_provider.h"

namespace hl::server {

std::string CustomJSONProvider::dumps(const core::Json& value) const {
  // An indent of -1 puts everything on one line; 0 would still insert line breaks.
  std::string text = value.dump(compact_ ? -1 : 4, ' ', /*ensure_ascii=*/false,
                                core::Json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

core::Json CustomJSONProvider::default_value(core::Timestamp value) {
  return core::format_iso(value);
}

core::Json CustomJSONProvider::default_value(core::Duration value) {
  return core::duration_to_seconds(value);
}

}  // namespace hl::server

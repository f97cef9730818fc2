/*
 * Turns Json values into text: a recursive walk appends to one string, adds the spacing itself and
 * leaves scalars, keys and their escaping to nlohmann's dump.
 */
#include "core/json.h"

namespace hl::core {
namespace {

void write_spaced(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        // Wrapped in a Json string, the key gets quotes and ASCII escapes from dump just as string
        // values do; invalid UTF-8 in it makes dump throw.
        out += Json(key).dump(-1, ' ', true);
        out += ": ";
        write_spaced(member, out);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        write_spaced(element, out);
      }
      out += ']';
      break;
    }
    default:
      out += value.dump(-1, ' ', true);
  }
}

}  // namespace

std::string dump_spaced(const Json& value) {
  std::string out;
  write_spaced(value, out);
  return out;
}

std::string kind_name(const Json& value) {
  if (value.is_number()) return "number";
  return value.type_name();
}

}  // namespace hl::core

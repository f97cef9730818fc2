// The keys that transforms add to event data. They begin with "$" so that they never collide
// with a watcher's own keys.
#pragma once

namespace hl::transform {

inline constexpr const char* KEY_CATEGORY = "$category";
inline constexpr const char* KEY_TAGS = "$tags";
inline constexpr const char* KEY_PROTOCOL = "$protocol";
inline constexpr const char* KEY_DOMAIN = "$domain";
inline constexpr const char* KEY_PATH = "$path";
inline constexpr const char* KEY_PARAMS = "$params";
inline constexpr const char* KEY_OPTIONS = "$options";
inline constexpr const char* KEY_IDENTIFIER = "$identifier";

}  // namespace hl::transform

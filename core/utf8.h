// UTF-8 text that is safe to pass on: JSON documents, log entries and window titles must never
// carry byte sequences that are not valid UTF-8.
//
//   hl::core::repair_utf8("caf\xe9")   // "caf\xEF\xBF\xBD" (U+FFFD for the stray byte)
#pragma once

#include <string>
#include <string_view>

namespace hl::core {

// `text` with every byte that is not part of a valid UTF-8 sequence (bad lead or continuation
// bytes, overlong forms, surrogates, code points past U+10FFFF, a sequence cut off) replaced by
// U+FFFD; valid text comes back unchanged. Pure; thread-safe.
[[nodiscard]] std::string repair_utf8(std::string_view text);

}  // namespace hl::core

// Tidying of window titles, so that titles that differ only by an unread counter, an unsaved
// marker or a frame rate fall together when merged.
//
//   auto tidy = simplify_string(events);   // "(3) Inbox" -> "Inbox", "● notes.txt" -> "notes.txt"
#pragma once

#include <string>

#include "core/models.h"

namespace hl::transform {

// New events: deep copies of `events` in which the text under `key` is rewritten. Changes
// nothing in place.
//
// For every key: a leading "(<digits>)" and the white space after it are removed. When `key` is
// exactly "title" and the data hold "app", then every "FPS:" followed by white space and digits
// or dots becomes "FPS: ...", and a leading "●" or "*" with the white space after it is removed.
// White space is any Unicode white space. Throws MissingKeyError when an event's data lack `key`,
// core::TypeError when the value is not text, RegexError when it is not valid UTF-8; the caller's
// events are unchanged either way.
[[nodiscard]] core::EventList simplify_string(const core::EventList& events,
                                              const std::string& key = "title");

}  // namespace hl::transform

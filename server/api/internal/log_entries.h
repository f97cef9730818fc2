// The server's log file as the JSON entries of the log operation. Each record of the file (its
// header line, core/log_format.h, plus the lines after it that do not start a record) becomes one
// entry:
//
//   {"time": "2024-01-31 14:05:09", "level": "ERROR", "logger": "root", "line": 88,
//    "message": "Unhandled exception\nhl::core::ConfigError: ..."}
//
// with the trace lines joined into "message" by line feeds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hl::server::internal {

// The entries of a log text, newest (last in the text) first. No line is dropped: lines before
// the first record form an entry whose "time" and "level" are null; a record without the
// "  (logger:line)" ending has a null "logger" and "line" and all its text as the message. Text
// that is not valid UTF-8 is repaired (U+FFFD for each bad byte), so the result can always be
// written as JSON. Never throws on content.
[[nodiscard]] core::Json log_entries(std::string_view text);

// log_entries of the whole file. Throws std::system_error naming the file when it cannot be
// read (missing, a directory, no permission).
[[nodiscard]] core::Json read_log_file(const std::filesystem::path& file);

}  // namespace hl::server::internal

// Reading the server's log file back as JSON entries. The file holds records in the human line
// format, one record per line:
//
//   2024-01-31 14:05:09 [INFO ]: Starting up...  (server:41)
//
// and a record that carries an error trace (or a message with line feeds) goes on over the
// following lines. Each record becomes one entry:
//
//   {"time": "2024-01-31 14:05:09", "level": "INFO", "logger": "server", "line": 41,
//    "message": "Starting up..."}
//
// with the lines after its first joined into "message" by line feeds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hl::server::internal {

// Whether `line` begins a record: "YYYY-MM-DD HH:MM:SS [LEVEL]: " with the level name in
// capital letters, padded with blanks.
[[nodiscard]] bool starts_log_record(std::string_view line);

// The entries of a log text, newest (last in the text) first. A line that does not begin a
// record belongs to the record before it; lines before the first record form an entry of their
// own whose `time`, `level`, `logger` and `line` are null. The record's "  (logger:line)" suffix
// is taken from the first of its lines that ends in one; without such a suffix `logger` and
// `line` are null and the whole text is the message. Text that is not valid UTF-8 is repaired
// (U+FFFD for each bad byte), so the result can always be written as JSON. Never throws on
// content.
[[nodiscard]] core::Json parse_log_text(std::string_view text);

// parse_log_text of the whole file. Throws std::system_error naming the file when it cannot be
// read (missing, a directory, no permission).
[[nodiscard]] core::Json read_log_file(const std::filesystem::path& file);

// `text` with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string repair_utf8(std::string_view text);

}  // namespace hl::server::internal

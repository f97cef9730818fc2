// The checks of the node kinds and the token reader. Every character that matters to a scan
// (quotes, backslash, brackets) is ASCII, and in UTF-8 no byte of a longer character is ASCII,
// so the scans walk bytes; only names decode characters, to test for letters and digits.
#include "query/tokens.h"

#include "query/exceptions.h"
#include "query/internal/unicode.h"

namespace hl::query {
namespace {

using internal::decode_at;

// From `start`, the position of the bracket that closes an already open one: quotes of either
// kind hide brackets, a quote preceded by a backslash opens or closes nothing. nullopt when the
// text ends first.
std::optional<std::size_t> bracket_scan(std::string_view text, std::size_t start, char open,
                                        char close) {
  int depth = 1;
  bool in_single = false;
  bool in_double = false;
  char prev = '\0';  // none
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' && prev != '\\' && !in_double) {
      in_single = !in_single;
    } else if (c == '"' && prev != '\\' && !in_single) {
      in_double = !in_double;
    } else if (in_single || in_double) {
      // quoted: counts for nothing
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      --depth;
    }
    if (depth == 0) return i;
    prev = c;
  }
  return std::nullopt;
}

// The length in bytes of the name at the front of `text`: letters and "_", and digits except
// in the first place.
std::size_t name_length(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    internal::Decoded d = decode_at(text, pos);
    if (!(internal::is_letter(d.cp) || d.cp == '_' || (pos > 0 && internal::is_digit(d.cp)))) {
      break;
    }
    pos += d.length;
  }
  return pos;
}

std::optional<Scan> bracketed(std::string_view text, char open, char close) {
  if (text.empty() || text[0] != open) return std::nullopt;
  auto end = bracket_scan(text, 1, open, close);
  if (!end) return std::nullopt;
  return Scan{text.substr(0, *end + 1), text.substr(*end + 1)};
}

}  // namespace

std::optional<Scan> check_string(std::string_view text) {
  if (text.empty() || (text[0] != '"' && text[0] != '\'')) return std::nullopt;
  const char quote = text[0];
  std::size_t length = text.size();  // the whole text when it ends first
  char prev = '\0';                  // none
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == quote && prev != '\\') {
      length = i + 1;
      break;
    }
    prev = text[i];
  }
  if (length < 2 || text[length - 1] != quote) {
    throw QueryParseException("Failed to parse string");
  }
  return Scan{text.substr(0, length), text.substr(length)};
}

std::optional<Scan> check_integer(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    internal::Decoded d = decode_at(text, pos);
    if (!internal::is_digit(d.cp)) break;
    pos += d.length;
  }
  if (pos == 0) return std::nullopt;
  return Scan{text.substr(0, pos), text.substr(pos)};
}

std::optional<Scan> check_function(std::string_view text) {
  const std::size_t open = name_length(text);
  if (open >= text.size() || text[open] != '(') return std::nullopt;
  auto end = bracket_scan(text, open + 1, '(', ')');
  if (!end) return std::nullopt;
  return Scan{text.substr(0, *end + 1), text.substr(*end + 1)};
}

std::optional<Scan> check_dict(std::string_view text) { return bracketed(text, '{', '}'); }

std::optional<Scan> check_list(std::string_view text) { return bracketed(text, '[', ']'); }

std::optional<Scan> check_variable(std::string_view text) {
  const std::size_t length = name_length(text);
  if (length == 0) return std::nullopt;
  return Scan{text.substr(0, length), text.substr(length)};
}

TokenRead parse_token(std::string_view text) {
  const std::string_view trimmed = internal::trim(text);
  if (trimmed.empty()) return {std::nullopt, {}, {}};
  using Check = std::optional<Scan> (*)(std::string_view);
  static constexpr std::pair<TokenKind, Check> KINDS[] = {
      {TokenKind::string, check_string},     {TokenKind::integer, check_integer},
      {TokenKind::function, check_function}, {TokenKind::dict, check_dict},
      {TokenKind::list, check_list},         {TokenKind::variable, check_variable},
  };
  for (const auto& [kind, check] : KINDS) {
    if (auto scan = check(trimmed); scan && !scan->token.empty()) {
      return {kind, scan->token, scan->rest};
    }
  }
  throw QueryParseException("Syntax error: " + std::string(trimmed));
}

}  // namespace hl::query

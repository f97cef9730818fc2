/*
 * Turns the text a request carries into typed values, and builds the header value for a download.
 * Each query reader fetches the raw text first: an absent parameter gives the fallback or nothing,
 * while unreadable text throws core::ValueError naming the parameter. The body readers check that
 * the body is an object before they look up a member. No state is kept between calls, so handlers
 * may use the functions in any order.
 */
#include "server/rest/rest_input.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "core/errors.h"

namespace hl::server {

std::int64_t int_query(const RestRequest& req, const std::string& name, std::int64_t fallback) {
  const auto text = req.query(name);
  if (!text) return fallback;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops at the first character that does not fit, so "12x" would yield 12 without the
  // comparison of `end`. It takes a leading "-" but no "+" or blank, and reports overflow through
  // `ec`.
  if (text->empty() || ec != std::errc() || end != text->data() + text->size()) {
    throw core::ValueError(
        fmt::format("Query parameter '{}' must be an integer, not '{}'", name, *text));
  }
  return value;
}

std::optional<double> number_query(const RestRequest& req, const std::string& name) {
  const auto text = req.query(name);
  if (!text) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  const bool blank_start =
      !text->empty() && std::isspace(static_cast<unsigned char>(text->front()));
  // strtod skips leading blanks by itself, hence the separate test for them. It also accepts "nan"
  // and turns "1e999" into infinity, which isfinite refuses.
  if (text->empty() || blank_start || end != text->c_str() + text->size() ||
      !std::isfinite(value)) {
    throw core::ValueError(
        fmt::format("Query parameter '{}' must be a number, not '{}'", name, *text));
  }
  return value;
}

std::optional<core::Duration> duration_query(const RestRequest& req, const std::string& name) {
  // Called outside the try block, so that its "must be a number" error is not reworded as a range
  // error.
  const std::optional<double> seconds = number_query(req, name);
  if (!seconds) return std::nullopt;
  try {
    return core::seconds_to_duration(*seconds);
  } catch (const core::ValueError&) {
    throw core::ValueError(
        fmt::format("Query parameter '{}' is out of range: '{}'", name, *req.query(name)));
  }
}

std::optional<core::Timestamp> time_query(const RestRequest& req, const std::string& name) {
  const auto text = req.query(name);
  if (!text) return std::nullopt;
  try {
    return core::parse_iso8601(*text).to_utc();
  } catch (const core::ValueError& e) {
    throw core::ValueError(
        fmt::format("Query parameter '{}' is not an ISO 8601 date and time: {}", name, e.what()));
  }
}

void require_object(const core::Json& body) {
  if (!body.is_object()) {
    throw core::ValueError(
        fmt::format("The request body must be a JSON object, not {}", core::kind_name(body)));
  }
}

std::string required_text(const core::Json& body, const std::string& name) {
  // Without this check a list as the body would be reported as lacking the member.
  require_object(body);
  const auto it = body.find(name);
  if (it == body.end()) {
    throw core::ValueError(fmt::format("Missing required member '{}' in the request body", name));
  }
  if (!it->is_string()) {
    throw core::ValueError(fmt::format("Member '{}' of the request body must be text, not {}", name,
                                       core::kind_name(*it)));
  }
  return it->get<std::string>();
}

std::optional<std::string> optional_text(const core::Json& body, const std::string& name) {
  require_object(body);
  const auto it = body.find(name);
  // Null counts as absent, so a caller cannot tell the two apart; an empty string is still
  // returned as text.
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    throw core::ValueError(fmt::format("Member '{}' of the request body must be text, not {}", name,
                                       core::kind_name(*it)));
  }
  return it->get<std::string>();
}

std::string attachment(const std::string& filename) {
  const auto plain = [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '+';
  };
  bool simple = !filename.empty();
  std::string fallback, encoded;
  for (unsigned char c : filename) {
    simple = simple && plain(c);
    // Works byte by byte: "a b.csv" gives the fallback "a_b.csv" and the encoded "a%20b.csv", and
    // a two-byte UTF-8 character becomes two underscores.
    fallback.push_back(plain(c) ? static_cast<char>(c) : '_');
    if (plain(c)) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += fmt::format("%{:02X}", c);
    }
  }
  if (simple) return "attachment; filename=" + filename;
  return fmt::format("attachment; filename=\"{}\"; filename*=UTF-8''{}", fallback, encoded);
}

}  // namespace hl::server

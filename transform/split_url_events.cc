#include "transform/split_url_events.h"

#include "transform/data_keys.h"
#include "transform/internal/data_change_cache.h"

namespace hl::transform {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) {
  return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

UrlParts split_url(std::string_view url) {
  UrlParts parts;
  std::string_view rest = url;

  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), ended by the first ":".
  if (const auto colon = rest.find(':');
      colon != std::string_view::npos && colon > 0 && is_ascii_alpha(rest[0])) {
    const std::string_view candidate = rest.substr(0, colon);
    bool valid = true;
    for (char c : candidate) valid = valid && is_scheme_char(c);
    if (valid) {
      parts.scheme = lower_ascii(candidate);
      rest.remove_prefix(colon + 1);
    }
  }

  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    parts.netloc = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }

  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  // Parameters belong to the last path segment only.
  const auto last_slash = rest.rfind('/');
  const auto segment_start = last_slash == std::string_view::npos ? 0 : last_slash;
  if (const auto semicolon = rest.find(';', segment_start); semicolon != std::string_view::npos) {
    parts.params = std::string(rest.substr(semicolon + 1));
    rest = rest.substr(0, semicolon);
  }
  parts.path = std::string(rest);
  return parts;
}

const core::EventList& split_url_events(const core::EventList& events) {
  internal::DataChangeCache changes;
  for (const auto& event : events) {
    const core::Json& data = event->data();
    if (!data.is_object()) continue;
    const auto url = data.find("url");
    if (url == data.end() || !url->is_string()) continue;
    changes.apply(*event, [](core::Json& out) {
      UrlParts parts = split_url(out["url"].get_ref<const std::string&>());
      std::string_view domain = parts.netloc;
      if (domain.substr(0, 4) == "www.") domain.remove_prefix(4);
      out[KEY_PROTOCOL] = std::move(parts.scheme);
      out[KEY_DOMAIN] = std::string(domain);
      out[KEY_PATH] = std::move(parts.path);
      out[KEY_PARAMS] = std::move(parts.params);
      out[KEY_OPTIONS] = std::move(parts.query);
      out[KEY_IDENTIFIER] = std::move(parts.fragment);
    });
  }
  return events;
}

}  // namespace hl::transform

// ServerAPI: the settings kept beside the buckets.
#include <fmt/format.h>

#include "server/api/api.h"
#include "server/api/exceptions.h"

namespace hl::server {
namespace {

// Length counts bytes, so a key of 128 characters passes and one of 129 fails.
bool valid_setting_key(const std::string& key) {
  if (key.empty() || key.size() > ServerAPI::MAX_SETTING_KEY_LENGTH) return false;
  for (const char c : key) {
    // Bytes above 127 fail on either kind of char: where char is signed they are negative and fall
    // under the first test, where it is unsigned they lie above '~'.
    if (c <= ' ' || c > '~' || c == '/') return false;
  }
  return true;
}

void check_setting_key(const std::string& key) {
  if (valid_setting_key(key)) return;
  // A rejected key may be of any length, so the message repeats at most its first 200 bytes.
  throw BadRequest("InvalidSettingKey",
                   fmt::format("A setting's key is 1 to {} printable ASCII characters other than "
                               "'/' and blanks; '{}' is not",
                               ServerAPI::MAX_SETTING_KEY_LENGTH,
                               key.size() > 200 ? key.substr(0, 200) + "..." : key));
}

}  // namespace

core::Json ServerAPI::get_settings() { return db().storage().get_settings(); }

core::Json ServerAPI::get_setting(const std::string& key) {
  check_setting_key(key);
  auto value = db().storage().get_setting(key);
  // The key has passed the check by now, so the message can quote it whole.
  if (!value) throw NotFound("NoSuchSetting", fmt::format("There's no setting named {}", key));
  return std::move(*value);
}

void ServerAPI::set_setting(const std::string& key, const core::Json& value) {
  check_setting_key(key);
  db().storage().set_setting(key, value);
}

void ServerAPI::import_settings(const core::Json& settings) {
  if (!settings.is_object()) {
    throw BadRequest("InvalidSettings", "The member 'settings' must be an object of settings");
  }
  // Two passes keep a bad key from leaving half an import: {"a": 1, "b/c": 2} throws at "b/c"
  // before "a" is stored.
  for (const auto& [key, value] : settings.items()) check_setting_key(key);
  for (const auto& [key, value] : settings.items()) db().storage().set_setting(key, value);
}

}  // namespace hl::server

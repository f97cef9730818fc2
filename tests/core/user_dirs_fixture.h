// A test fixture that points every per-user directory (XDG data, config, cache and state) and
// HOME into a fresh temporary directory, and puts the variables back afterwards. Tests that
// touch configuration, logs or data files derive from it so that they never see the real home.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/testing/testing.h"

namespace hl::testing {

// Sets an environment variable for the life of the object (absent when `value` is nullopt).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

class UserDirsTest : public ::testing::Test {
 protected:
  UserDirsTest()
      : home_("HOME", (tmp_.path() / "home").string()),
        data_("XDG_DATA_HOME", (tmp_.path() / "data").string()),
        config_("XDG_CONFIG_HOME", (tmp_.path() / "config").string()),
        cache_("XDG_CACHE_HOME", (tmp_.path() / "cache").string()),
        state_("XDG_STATE_HOME", (tmp_.path() / "state").string()) {}

  [[nodiscard]] const std::filesystem::path& root() const { return tmp_.path(); }

 private:
  TempDir tmp_;
  ScopedEnv home_, data_, config_, cache_, state_;
};

}  // namespace hl::testing

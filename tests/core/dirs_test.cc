/*
 * Checks the lookups of the per-user data, config, cache and log directories, which create what
 * they return. The fixture points the user directories into a temporary root, and a table runs the
 * same checks over all four kinds. Further tests cover the fallback to the home directory and a
 * path that cannot be created.
 */
#include "core/dirs.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/core/user_dirs_fixture.h"

namespace hl::core {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

class DirsTest : public testing::UserDirsTest {};

using Lookup = std::string (*)(std::string_view);

struct KindCase {
  const char* name;
  Lookup lookup;
  const char* base_under_tmp;
};

// Logs belong under the state directory and get an extra log level; the other kinds end at the
// application's name.
const KindCase KINDS[] = {
    {"data", get_data_dir, "data/hourlight"},
    {"config", get_config_dir, "config/hourlight"},
    {"cache", get_cache_dir, "cache/hourlight"},
    {"log", get_log_dir, "state/hourlight/log"},
};

TEST_F(DirsTest, SubdirectoryIsCreatedWithItsParents) {
  for (const auto& c : KINDS) {
    SCOPED_TRACE(c.name);
    const fs::path base = root() / c.base_under_tmp;
    // Holds for each kind in turn because no two share a base directory.
    ASSERT_FALSE(fs::exists(base));
    const std::string dir = c.lookup("hl-server");
    EXPECT_EQ(dir, (base / "hl-server").string());
    EXPECT_TRUE(fs::is_directory(dir));
    // Private to the user.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    // A second lookup finds the existing directory.
    EXPECT_EQ(c.lookup("hl-server"), dir);
  }
}

TEST_F(DirsTest, EmptySubpathGivesTheApplicationDirectory) {
  for (const auto& c : KINDS) {
    SCOPED_TRACE(c.name);
    const std::string base = (root() / c.base_under_tmp).string();
    EXPECT_EQ(c.lookup(""), base);
    EXPECT_EQ(c.lookup({}), base);
    EXPECT_TRUE(fs::is_directory(base));
  }
  EXPECT_EQ(get_data_dir(), (root() / "data/hourlight").string());
}

TEST_F(DirsTest, SubpathStaysBelowTheBase) {
  // Joining an absolute path with the filesystem library's / operator discards the left side, so
  // the leading slash must be dropped first.
  EXPECT_EQ(get_data_dir("/hl-server"), (root() / "data/hourlight/hl-server").string());
}

TEST_F(DirsTest, UnusableXdgVariableFallsBackToHome) {
  const struct {
    const char* name;
    std::optional<std::string> value;
  } cases[] = {{"unset", std::nullopt}, {"empty", ""}, {"relative", "relative/dir"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both overrides last for one iteration. A relative value counts as unusable, just like an
    // unset or empty one.
    ScopedEnv data("XDG_DATA_HOME", c.value);
    ScopedEnv state("XDG_STATE_HOME", c.value);
    EXPECT_EQ(get_data_dir("x"), (root() / "home/.local/share/hourlight/x").string());
    EXPECT_EQ(get_log_dir("x"), (root() / "home/.local/state/hourlight/log/x").string());
  }
}

TEST_F(DirsTest, FileInTheWayIsAnErrorNamingThePath) {
  fs::create_directories(root() / "data");
  // A regular file takes the place of the application directory, so nothing can be created below
  // it.
  std::ofstream(root() / "data/hourlight") << "not a directory";
  try {
    (void)get_data_dir("hl-server");
    FAIL() << "expected DirectoryError";
  } catch (const DirectoryError& e) {
    EXPECT_NE(std::string(e.what()).find((root() / "data/hourlight").string()), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace hl::core

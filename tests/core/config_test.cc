/*
 * Checks loading, merging and saving of an application's TOML configuration. A load takes the
 * default text, writes it with its keys commented out if there is no file yet, and otherwise lays
 * the file's values over the defaults. Saving replaces the file with the given text once that text
 * has been accepted. The tests on files use a fixture with temporary user directories and compare
 * the bytes on disk as well as the parsed values, since a failed load or save must leave the
 * user's file as it was.
 */
#include "core/config.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/core/user_dirs_fixture.h"

namespace hl::core {
namespace {

namespace fs = std::filesystem;

// The server's defaults, as the server ships them.
constexpr std::string_view DEFAULTS =
    "[server]\n"
    "host = \"localhost\"\n"
    "port = \"5600\"\n"
    "storage = \"orm\"\n"
    "cors_origins = \"\"\n"
    "\n"
    "[server.custom_static]\n"
    "\n"
    "[server-testing]\n"
    "host = \"localhost\"\n"
    "port = \"5666\"\n"
    "storage = \"orm\"\n"
    "cors_origins = \"\"\n"
    "\n"
    "[server-testing.custom_static]";

// DEFAULTS with a # before each key line. The table headers stay active, so the file parses to
// tables without keys and overrides nothing.
constexpr std::string_view COMMENTED =
    "[server]\n"
    "#host = \"localhost\"\n"
    "#port = \"5600\"\n"
    "#storage = \"orm\"\n"
    "#cors_origins = \"\"\n"
    "\n"
    "[server.custom_static]\n"
    "\n"
    "[server-testing]\n"
    "#host = \"localhost\"\n"
    "#port = \"5666\"\n"
    "#storage = \"orm\"\n"
    "#cors_origins = \"\"\n"
    "\n"
    "[server-testing.custom_static]";

// Binary mode keeps line ends as they are, so the comparisons are byte for byte. A file that
// cannot be opened reads as empty text.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of its statement, so the text is on disk before the
// next load.
void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Returns the keys in the order the table iterates them, which lets the tests check order as well
// as content.
std::vector<std::string> keys(const ConfigValue& table) {
  std::vector<std::string> out;
  for (const auto& [k, v] : table.as_table()) out.push_back(k);
  return out;
}

class ConfigTest : public testing::UserDirsTest {
 protected:
  // The application's name appears twice, as directory and as file name; the "app" test below
  // follows the same pattern.
  fs::path file() const { return root() / "config/hourlight/hl-server/hl-server.toml"; }
};

// The # goes in column one, before any indentation, so "  a = 1" becomes "#  a = 1". Lines that
// are blank or whose first visible character is [ pass unchanged. The text is not checked for
// existing comments, so a second pass would add another #.
TEST(CommentOutDefaults, PrefixesKeyLinesOnly) {
  const struct {
    const char* name;
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"server defaults", DEFAULTS, COMMENTED},
      {"indented key keeps its indentation", "  a = 1", "#  a = 1"},
      {"indented header stays", "  [t]\n\t[[arr]]", "  [t]\n\t[[arr]]"},
      {"blank lines stay", "\n \t\n", "\n \t\n"},
      {"trailing newline kept, none added", "a = 1\n", "#a = 1\n"},
      {"comment lines get another #", "# note", "## note"},
      {"carriage return is white space", "\r\na = 1\r\n", "\r\n#a = 1\r\n"},
      {"empty text", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(comment_out_defaults(c.input), c.expected);
  }
}

TEST_F(ConfigTest, FirstStartWritesCommentedDefaultsAndReturnsDefaults) {
  // The test means something only if no file exists yet; otherwise the load would merge and not
  // write.
  ASSERT_FALSE(fs::exists(file()));
  const Config config = load_config_toml("hl-server", DEFAULTS);
  EXPECT_EQ(read(file()), COMMENTED);
  EXPECT_EQ(config.at("server").at("port").as_string().str, "5600");
  EXPECT_EQ(keys(config), (std::vector<std::string>{"server", "server-testing"}));
  EXPECT_EQ(keys(config.at("server")),
            (std::vector<std::string>{"host", "port", "storage", "cors_origins", "custom_static"}));
  EXPECT_TRUE(config.at("server").at("custom_static").as_table().empty());

  // The commented file adds nothing: a second load gives the same document and leaves the file.
  const Config again = load_config_toml("hl-server", DEFAULTS);
  EXPECT_TRUE(config_values_equal(again, config));
  EXPECT_EQ(read(file()), COMMENTED);
}

TEST_F(ConfigTest, FileValuesMergeOverDefaults) {
  const struct {
    const char* name;
    std::string_view file;
    const char* table;
    const char* key;
    std::string expected;  // the value as TOML text, with its kind
  } cases[] = {
      {"text port", "[server]\nport = \"5666\"", "server", "port", "\"5666\""},
      {"integer port is not the default text", "[server]\nport = 5600", "server", "port", "5600"},
      {"untouched key keeps default", "[server]\nport = 1", "server", "host", "\"localhost\""},
      {"other section untouched", "[server]\nport = 1", "server-testing", "port", "\"5666\""},
      {"empty table keeps defaults", "[server]\n", "server", "storage", "\"orm\""},
      {"unknown key added", "[server]\nextra = true", "server", "extra", "true"},
      {"unknown table added", "[other]\nx = 1.5", "other", "x", "1.5"},
      {"value replaces a default table", "[server]\ncustom_static = \"x\"", "server",
       "custom_static", "\"x\""},
      {"table replaces a default value", "[server.host]\na = \"b\"", "server", "host",
       "{a = \"b\"}"},
      {"custom static page added", "[server.custom_static]\nw = \"/p\"", "server", "custom_static",
       "{w = \"/p\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the file of the previous case, so each case sees its own text alone.
    write(file(), c.file);
    const Config config = load_config_toml("hl-server", DEFAULTS);
    // Parses the expected text as the value of a key v, so it gets its kind by the same TOML rules
    // as the file. The parser takes a stream by reference; the pointer supplies one that lives
    // until the statement ends.
    const auto expected = toml::parse<toml::preserve_comments, OrderedTable, std::vector>(
        *std::make_unique<std::istringstream>("v = " + c.expected), "expected");
    const auto& actual = config.at(c.table).at(c.key);
    // The kind is compared separately because config_values_equal treats 1 and 1.0 as equal.
    EXPECT_EQ(actual.type(), expected.at("v").type());
    EXPECT_TRUE(config_values_equal(actual, expected.at("v"))) << toml::format(config);
  }
}

TEST_F(ConfigTest, EqualValueKeepsTheDefaultsKindAndAddedKeysKeepFileOrder) {
  constexpr std::string_view defaults = "[t]\nn = 1\nf = 2.0\nb = true\n";
  write(root() / "config/hourlight/app/app.toml", "[t]\nz = 0\nn = 1.0\nf = 2\nb = 1\na = 0\n");
  const Config config = load_config_toml("app", defaults);
  const auto& t = config.at("t");
  EXPECT_TRUE(t.at("n").is_integer());   // 1.0 equals 1: default kept
  EXPECT_TRUE(t.at("f").is_floating());  // 2 equals 2.0: default kept
  EXPECT_TRUE(t.at("b").is_integer());   // a boolean never equals a number: file wins
  // Default keys come first in their own order, and b keeps its place although its value came from
  // the file. Keys known only to the file follow in file order: z, then a.
  EXPECT_EQ(keys(t), (std::vector<std::string>{"n", "f", "b", "z", "a"}));
}

TEST(ConfigValuesEqual, ComparesNumbersByValueAndTextExactly) {
  // Splits the pair at the bar and parses both halves in one document: "1|1.0" becomes a = 1 and b
  // = 1.0.
  const auto parse = [](const std::string& text) {
    std::istringstream in("a = " + text.substr(0, text.find('|')) +
                          "\nb = " + text.substr(text.find('|') + 1));
    return toml::parse<toml::preserve_comments, OrderedTable, std::vector>(in, "case");
  };
  // The last pair differs by one, but a double cannot hold 9007199254740993 and rounds it to the
  // other value. Converting the integer to a double before comparing would wrongly call them
  // equal. NaN is unequal even to itself.
  const struct {
    const char* pair;
    bool equal;
  } cases[] = {
      {"1|1.0", true},
      {"1|1.5", false},
      {"\"5600\"|5600", false},
      {"'x'|\"x\"", true},
      {"true|1", false},
      {"[1, 2]|[1.0, 2]", true},
      {"[1]|[1, 2]", false},
      {"{a = 1}|{a = 1}", true},
      {"{a = 1}|{b = 1}", false},
      {"nan|nan", false},
      {"9007199254740993|9007199254740992.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pair);
    const auto doc = parse(c.pair);
    EXPECT_EQ(config_values_equal(doc.at("a"), doc.at("b")), c.equal);
  }
}

TEST_F(ConfigTest, InvalidFileIsReportedWithItsPathAndLeftUntouched) {
  constexpr std::string_view broken = "[server]\nport = \n";
  write(file(), broken);
  try {
    (void)load_config_toml("hl-server", DEFAULTS);
    FAIL() << "expected ConfigError";
  } catch (const ConfigError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(file().string()), std::string::npos) << message;
    EXPECT_NE(message.find(" 2 | port ="), std::string::npos) << message;  // the line
  }
  // A file that fails to parse must not be replaced by defaults, or a typing mistake would cost
  // the user their settings.
  EXPECT_EQ(read(file()), broken);
}

TEST_F(ConfigTest, DirectoryInPlaceOfTheFileIsAnErrorNamingIt) {
  // Creates a directory at the very path where the file belongs, so the path exists but cannot be
  // read as a file.
  fs::create_directories(file());
  try {
    (void)load_config_toml("hl-server", DEFAULTS);
    FAIL() << "expected ConfigError";
  } catch (const ConfigError& e) {
    EXPECT_NE(std::string(e.what()).find(file().string()), std::string::npos) << e.what();
  }
}

TEST_F(ConfigTest, InvalidDefaultsAreAnError) {
  EXPECT_THROW((void)load_config_toml("hl-server", "[server\n"), ConfigError);
  // Nothing may be left on disk. The broken header starts with [ and would not be commented out,
  // so a file made from it would make later loads fail as well.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConfigTest, SaveReplacesTheWholeFileExactly) {
  (void)load_config_toml("hl-server", DEFAULTS);
  // Has a comment, an unquoted number and no final newline: the first and last show that the text
  // is stored unchanged, the number that the file's kind wins over the default text "5600".
  constexpr std::string_view text = "# mine\n[server]\nport = 5700";
  save_config_toml("hl-server", text);
  EXPECT_EQ(read(file()), text);
  const Config config = load_config_toml("hl-server", DEFAULTS);
  EXPECT_EQ(config.at("server").at("port").as_integer(), 5700);
  // No temporary files are left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), {}), 1);
}

TEST_F(ConfigTest, SaveRefusesTextWithoutKeysOrInvalidText) {
  // A valid save first, so that each refused save has earlier content to preserve.
  save_config_toml("hl-server", "a = 1");
  const struct {
    const char* name;
    std::string_view text;
  } cases[] = {{"empty", ""}, {"only comments", "# a\n\n  # b\n"}, {"invalid", "a = = 1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(save_config_toml("hl-server", c.text), ConfigError);
    EXPECT_EQ(read(file()), "a = 1");
  }
}

}  // namespace
}  // namespace hl::core

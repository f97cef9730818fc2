// Start-up of the real program: configuration file and command line, the section choice,
// overrides, the start-up log lines and every way start-up can fail.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"

namespace hl::e2e {
namespace {

namespace fs = std::filesystem;
using testing::run_server_to_end;
using testing::ServerHome;
using testing::ServerProcess;
using testing::ServerStart;

// Reads the whole file into a string. A file that cannot be opened gives an empty string and no
// exception, so a missing file shows up in the comparisons below as different text.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Help and version only print: no configuration file, log or database appears.
TEST(Startup, VersionAndHelpTouchNothingOnDisk) {
  // The list holds plain character pointers; making each one a std::string lets the == below
  // compare text and not addresses.
  for (const std::string option : {"--version", "--help", "-h"}) {
    SCOPED_TRACE(option);
    ServerHome home;
    const auto run = run_server_to_end(home, {option});
    EXPECT_EQ(run.exit_code, 0);
    if (option == "--version") {
      EXPECT_EQ(run.out, "v0.12.3b7\n");
    }
    EXPECT_FALSE(fs::exists(home.config_file()));
    // An empty directory is accepted, only content counts as a trace. exists() has to come first,
    // since is_empty() throws for a path that is not there.
    EXPECT_FALSE(fs::exists(home.log_dir()) && !fs::is_empty(home.log_dir()));
    EXPECT_FALSE(fs::exists(home.data_dir()) && !fs::is_empty(home.data_dir()));
  }
}

// The first start that serves writes the configuration file with the defaults commented out.
TEST(Startup, FirstServingStartWritesTheConfiguration) {
  ServerHome home;
  {
    ServerProcess server(home);
    // The server has to end cleanly before the file is read, so the checks below see what a
    // complete run leaves behind.
    ASSERT_EQ(server.stop(), 0);
  }
  ASSERT_TRUE(fs::exists(home.config_file()));
  const std::string config = read(home.config_file());
  // One search spans three lines, so it pins their order, the leading # of the defaults and the
  // quotes around the port.
  EXPECT_NE(config.find("[server]\n#host = \"localhost\"\n#port = \"5600\""), std::string::npos);
  EXPECT_NE(config.find("[server-testing.custom_static]"), std::string::npos);
}

TEST(Startup, HelpListsEveryOption) {
  ServerHome home;
  const auto run = run_server_to_end(home, {"--help"});
  EXPECT_EQ(run.exit_code, 0);
  for (const char* text :
       {"Starts an Hourlight server",
        "Run hl-server in testing mode using different ports and database", "Be chatty.",
        "Print version and quit", "Output the logs in JSON format",
        "Which host address to bind the server to", "Which port to run the server on",
        "The method to use for storing data.", "CORS origins to allow (as a comma separated list)",
        "The custom static directories. Format: watcher_name=path,watcher_name2=path2,..."}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

// Each case gets a fresh home and must end by itself with a non-zero code, name the culprit on
// stderr and never reach the "Listening on" line.
TEST(Startup, RefusedBeforeListening) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string config;  // written before the run when not empty
    // Part of stderr that must appear. For the trailing comma it ends in a line break: "one=/p,"
    // splits into "one=/p" and an empty pair, so nothing may follow the colon in the message.
    std::string err_part;
  };
  const std::vector<Case> cases = {
      {"unknown option", {"--bogus"}, "", "--bogus"},
      {"port that is not an integer", {"--port", "abc"}, "", "--port"},
      {"pair with two '='",
       {"--custom-static", "one=/p=q"},
       "",
       "Cannot parse key value pair: one=/p=q"},
      {"trailing comma", {"--custom-static", "one=/p,"}, "", "Cannot parse key value pair: \n"},
      {"unknown storage", {"--storage", "other"}, "", "other"},
      {"configured port not a number", {}, "[server]\nport = \"fifty\"\n", "fifty"},
      {"configured CORS origins not text", {}, "[server]\ncors_origins = 5\n", "cors_origins"},
      {"configuration not TOML", {}, "[server\nport = ", "hl-server.toml"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ServerHome home;
    if (!tc.config.empty()) home.write_config(tc.config);
    const auto run = run_server_to_end(home, tc.args);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find(tc.err_part), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Listening on"), std::string::npos);
    // A refused file must stay byte for byte as the user wrote it and not be replaced by the
    // defaults. Cases without a file have nothing to compare.
    if (!tc.config.empty()) {
      EXPECT_EQ(read(home.config_file()), tc.config);
    }
  }
}

TEST(Startup, SectionsOverridesAndLogLines) {
  ServerHome home;
  // The two sections differ in host, so host() reveals which one was read. The port is a number in
  // one and a string in the other, and both forms must be accepted. Custom pages are set for
  // testing mode only.
  home.write_config(
      "[server]\nhost = \"127.0.0.2\"\nport = 0\nstorage = \"memory\"\n"
      "[server-testing]\nhost = \"127.0.0.3\"\nport = \"0\"\nstorage = \"memory\"\n"
      "[server-testing.custom_static]\nconfigured = \"/nowhere\"\n");
  {
    ServerProcess plain(home, ServerStart{.testing = false, .free_port = false});
    EXPECT_EQ(plain.host(), "127.0.0.2");
    const std::string err = plain.stderr_text();
    EXPECT_NE(err.find("[INFO ]: Using storage method: memory"), std::string::npos);
    EXPECT_EQ(err.find("Will run in testing mode"), std::string::npos);
    EXPECT_EQ(err.find("Using custom_static"), std::string::npos);
    EXPECT_LT(err.find("Using storage method"), err.find("Starting up..."));
    EXPECT_EQ(body_json(plain.client()->Get("/api/0/info"))["testing"], false);
  }
  {
    ServerProcess testing(home, ServerStart{.testing = true, .free_port = false});
    EXPECT_EQ(testing.host(), "127.0.0.3");
    const std::string err = testing.stderr_text();
    const size_t storage = err.find("Using storage method: memory");
    const size_t mode = err.find("Will run in testing mode");
    const size_t pages = err.find("Using custom_static: {'configured': '/nowhere'}");
    const size_t starting = err.find("Starting up...");
    // find() returns npos, the largest size_t, for a missing line. The three comparisons give the
    // order, and together with the npos check on the last position they prove that all four lines
    // are present.
    EXPECT_LT(storage, mode);
    EXPECT_LT(mode, pages);
    EXPECT_LT(pages, starting);
    EXPECT_NE(starting, std::string::npos);
    auto c = testing.client();
    EXPECT_EQ(body_json(c->Get("/pages/")), Json::array({"configured"}));
  }
  {
    // Options override the section; --custom-static replaces the configured pages.
    ServerProcess overridden(home, ServerStart{.args = {"--host", "127.0.0.1", "--custom-static",
                                                        "one=/p,two=/q", "--log-json"},
                                               .testing = true});
    EXPECT_EQ(overridden.host(), "127.0.0.1");
    EXPECT_EQ(body_json(overridden.client()->Get("/pages/")), Json::array({"one", "two"}));
  }
}

TEST(Startup, PortInUseIsLoggedAndEndsTheProcess) {
  ServerHome home;
  // This server must stay alive until the end of the test, because it holds the port that the
  // second start is told to use.
  ServerProcess first(home, {"--storage", "memory"});
  const auto run = run_server_to_end(
      home, {"--testing", "--storage", "memory", "--port", std::to_string(first.port())});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("[ERROR]"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Address already in use"), std::string::npos) << run.err;
  // The failed second start, which shares the same home, must not disturb the server that is
  // already running.
  EXPECT_EQ(first.client()->Get("/api/0/info")->status, 200);
}

TEST(Startup, AddressNotOnThisMachine) {
  ServerHome home;
  const auto run =
      run_server_to_end(home, {"--testing", "--storage", "memory", "--host", "203.0.113.9"});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("[ERROR]"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Could not start the HTTP server on 203.0.113.9"), std::string::npos);
}

TEST(Startup, LogFileAndDeviceIdInTheUsersDirectories) {
  ServerHome home;
  {
    // The options do not mention testing mode, yet the log and database names expected below
    // contain "testing": a server started this way runs in that mode.
    ServerProcess server(home, {"--storage", "sqlite"});
    const Json info = body_json(server.client()->Get("/api/0/info"));
    // The comparison is exact, so the file holds the bare id without a line end.
    EXPECT_EQ(read(home.data_dir() / "device_id"), info["device_id"].get<std::string>());
    EXPECT_EQ(server.stop(), 0);
  }
  bool testing_log = false;
  for (const auto& entry : fs::directory_iterator(home.log_dir())) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 can only match at the start of the name, which makes it a prefix test.
    // Other files in the directory are ignored.
    testing_log = testing_log || name.rfind("hl-server_testing_", 0) == 0;
  }
  EXPECT_TRUE(testing_log);
  EXPECT_TRUE(fs::exists(home.data_dir() / "sqlite-testing.v1.db"));
}

}  // namespace
}  // namespace hl::e2e

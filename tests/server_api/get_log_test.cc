// The log operation against the real logging set-up (its own program: the set-up is
// process-wide).
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/log.h"
#include "server/api/api.h"
#include "tests/server_api/api_fixture.h"

namespace hl::server::testing {
namespace {

using core::Json;

TEST(GetLog, FailsWithoutALogFileThenReadsTheCurrentFileNewestFirst) {
  hl::testing::TempDir dir;
  ScopedEnv env;
  // This has to come before the logging set-up, so that the log file is made under the temporary
  // directory.
  redirect_user_dirs(env, dir.path());
  // A level taken over from the surrounding environment could hide the INFO entries expected
  // below.
  env.set("LOG_LEVEL", "");
  ServerAPI api(std::make_unique<datastore::Datastore>(datastore::find_storage_method("memory")),
                true);
  // Logging is not set up yet, so there is no file to read.
  EXPECT_THROW((void)api.get_log(), core::NotFoundError);

  core::setup_logging("hl-server", /*testing=*/true, /*verbose=*/false, /*log_stderr=*/false,
                      /*log_file=*/true);
  api.import_bucket(Json{{"id", "b"},
                         {"type", "t"},
                         {"client", "c"},
                         {"hostname", "h"},
                         {"created", "2021-01-01T00:00:00Z"},
                         {"events", Json::array()}});
  const auto failure = std::make_exception_ptr(std::runtime_error("disk on fire"));
  // The 7 fills the braces of the message, and the text of the exception follows on further lines
  // of the same entry.
  HL_EXCEPTION(core::get_logger("test"), failure, "Request {} failed", 7);

  const Json entries = api.get_log();
  // The set-up may log lines of its own, so only a minimum is asked for. Stopping here keeps the
  // indexes below valid.
  ASSERT_GE(entries.size(), 3u) << entries.dump(2);
  EXPECT_EQ(entries[0]["level"], "ERROR");
  EXPECT_EQ(entries[0]["logger"], "test");
  // A result of 0 from rfind with position 0 means that the message starts with this text.
  EXPECT_EQ(entries[0]["message"].get<std::string>().rfind("Request 7 failed\n", 0), 0u)
      << entries[0]["message"];
  EXPECT_NE(entries[0]["message"].get<std::string>().find("disk on fire"), std::string::npos);
  // The import logs its own message before the bucket's creation, so in newest-first order the
  // creation comes ahead of it.
  EXPECT_EQ(entries[1]["message"], "Creating bucket 'b'");
  EXPECT_EQ(entries[2]["message"], "Importing bucket b");
  EXPECT_EQ(entries[2]["logger"], "api");
  EXPECT_EQ(entries[2]["level"], "INFO");
  // The exact number would change with each edit of the logging source.
  EXPECT_GT(entries[2]["line"].get<int>(), 0);
  EXPECT_TRUE(std::regex_match(entries[2]["time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  // The sinks are process-wide, while the directory with the log file goes at the end of this
  // test.
  core::remove_all_root_sinks();
}

}  // namespace
}  // namespace hl::server::testing

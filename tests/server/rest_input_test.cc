#include "server/rest/rest_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "tests/testing/testing.h"

namespace hl::server {
namespace {

using testing::secs;

// A pulse time is read into a duration at the edge: what the operation layer gets is always a
// finite duration, and text that is not one fails naming the parameter.
TEST(DurationQuery, ReadsSecondsIntoADurationOrFailsNamingTheParameter) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // absent: no parameter
    std::optional<core::Duration> expected;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, std::nullopt, false},
      {"whole seconds", "60", secs(60), false},
      {"a fraction", "0.25", secs(0.25), false},
      {"cut to the microsecond", "1.0000004", secs(1), false},
      {"zero", "0", secs(0), false},
      {"negative", "-5", secs(-5), false},
      {"not a number", "soon", std::nullopt, true},
      {"not finite", "inf", std::nullopt, true},
      {"nan", "nan", std::nullopt, true},
      {"out of range", "1e300", std::nullopt, true},
      {"empty", "", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Request http;
    if (c.text) http.params.emplace("pulsetime", *c.text);
    const RestRequest req(http, {});
    if (c.fails) {
      try {
        (void)duration_query(req, "pulsetime");
        ADD_FAILURE() << "no error";
      } catch (const core::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("pulsetime"), std::string::npos) << e.what();
      }
    } else {
      EXPECT_EQ(duration_query(req, "pulsetime"), c.expected);
    }
  }
}

}  // namespace
}  // namespace hl::server

// The query operation, over every storage method.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "query/exceptions.h"
#include "server/api/api.h"
#include "tests/server_api/api_fixture.h"

namespace hl::server::testing {
namespace {

using core::Json;
using hl::testing::ev;

class QueryTest : public ApiTest {};

TEST_P(QueryTest, RunsTheStatementsForEachPeriodInOrder) {
  make_bucket("b");
  api->create_events("b", {ev("2021-01-01T10:00:00Z", 60, {{"app", "x"}}),
                           ev("2021-01-02T10:00:00Z", 60, {{"app", "y"}})});
  // The later day is asked for first, so results sorted by time would fail here. The third part of
  // the second period is accepted and has no effect.
  const Json results = api->query2("q", {"events = query_bucket(\"b\");", "RETURN = events;"},
                                   {"2021-01-02T00:00:00+00:00/2021-01-03T00:00:00+00:00",
                                    "2021-01-01T00:00:00+00:00/2021-01-02T00:00:00+00:00/ignored"});
  // One result for each period; stopping on a wrong size keeps the indexes below valid.
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(results[0].size(), 1u);
  EXPECT_EQ(results[0][0]["data"]["app"], "y");
  ASSERT_EQ(results[1].size(), 1u);
  EXPECT_EQ(results[1][0]["data"]["app"], "x");
}

TEST_P(QueryTest, ErrorsPassThroughTyped) {
  make_bucket("b");
  // A valid period, so that the first two errors can only come from the statements.
  const std::vector<std::string> day = {"2021-01-01T00:00:00+00:00/2021-01-02T00:00:00+00:00"};
  EXPECT_THROW((void)api->query2("q", {"RETURN = ;"}, day), query::QueryException);
  // The statement itself is valid, but nothing is assigned to RETURN.
  EXPECT_THROW((void)api->query2("q", {"x = 1;"}, day), query::QueryParseException);
  // Here the query is fine and the period is at fault, as it has a start and no end.
  EXPECT_THROW((void)api->query2("q", {"RETURN = 1;"}, {"2021-01-01"}), core::ValueError);
}

INSTANTIATE_TEST_SUITE_P(Storages, QueryTest, ::testing::ValuesIn(storage_ids()));

}  // namespace
}  // namespace hl::server::testing

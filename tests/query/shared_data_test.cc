// Events read from storage share one parsed data object per distinct data text, transforms
// work once per distinct data object, and the database methods answer reads from an in-memory
// index of each bucket. These tests run a table of queries over generated activity on each
// storage method twice: as the server runs them, and through a second datastore on the same
// file without the index, with every event read turned into one with data of its own, parsed
// from its text (the plain reading, in which every transform changes each event's own data in
// place). The answers must be the same, byte for byte.
#include <gtest/gtest.h>

#include "bench/gen/generator.h"
#include "datastore/datastore.h"
#include "datastore/storages/indexed.h"
#include "query/functions.h"
#include "query/query2.h"
#include "tests/testing/testing.h"

namespace hl::query {
namespace {

using core::Json;

const std::chrono::sys_days FIRST_DAY{std::chrono::year{2024} / 3 / 4};
constexpr int DAYS = 1;
constexpr const char* HOST = "diff";

// The registry of the server plus `plain(events)`: new events with the same fields and data of
// their own parsed from the data's text, as a read without shared data gives them.
const Registry& registry_with_plain() {
  static const Registry registry = [] {
    Registry r = build_registry();
    r.add("plain", {Param::list("events")}, [](Call& call) -> Value {
      core::EventList out;
      for (const auto& e : call.args[0].as_list().events()) {
        out.push_back(core::make_event(e->timestamp(), e->duration(),
                                       Json::parse(core::dump_spaced(e->raw_data())), e->id()));
      }
      return out;
    });
    return r;
  }();
  return registry;
}

std::string bucket(int index) { return gen::bucket_infos(HOST)[index].id; }

datastore::StorageSettings settings(const std::string& method, const testing::TempDir& dir,
                                    bool indexed) {
  return {.testing = true,
          .filepath = (dir.path() / (method + ".db")).string(),
          .index = {.enabled = indexed, .build_on_read = true}};
}

// A datastore of `method` holding DAYS generated days, plus a few hand-made window events whose
// data are null, nested or non-ASCII, written one by one after the buckets were read (so that
// the index, where there is one, takes them in as writes).
std::unique_ptr<datastore::Datastore> filled(const std::string& method,
                                             const testing::TempDir& dir) {
  auto ds = std::make_unique<datastore::Datastore>(datastore::find_storage_method(method),
                                                   settings(method, dir, true));
  const auto infos = gen::bucket_infos(HOST);
  for (const auto& info : infos) {
    ds->create_bucket(info.id, info.type, info.client, HOST,
                      core::DateTime::utc(core::Timestamp{FIRST_DAY}));
  }
  for (int d = 0; d < DAYS; ++d) {
    const auto day = gen::simulate_day(FIRST_DAY + std::chrono::days{d}, 3);
    const std::vector<core::Event>* lists[] = {&day.window, &day.afk, &day.web};
    for (std::size_t b = 0; b < infos.size(); ++b) {
      core::EventList events;
      for (const auto& e : *lists[b]) events.push_back(core::copy_event(e));
      (*ds)[infos[b].id]->insert(events);
    }
  }
  core::EventList odd = {
      testing::ev("2024-03-04T12:00:00Z", 30, nullptr),
      testing::ev("2024-03-04T12:01:00Z", 30, {{"app", "Zed"}, {"title", "naïve café – ✓"}}),
      testing::ev("2024-03-04T12:02:00Z", 30, {{"app", "Zed"}, {"meta", {{"k", {1, 2.5}}}}}),
      testing::ev("2024-03-04T12:03:00Z", 30, {{"title", "Code"}, {"app", "Zed"}}),
  };
  (void)(*ds)[bucket(0)]->get(1);
  for (const auto& e : odd) (*ds)[bucket(0)]->insert(e);
  ds->flush();
  return ds;
}

const std::string RULES =
    R"([[["Work"], {"regex": "Code|Terminal"}], )"
    R"([["Work", "Programming"], {"regex": "\\.(cc|h|py)\\b", "select_keys": ["title"]}], )"
    R"([["Media"], {"regex": "youtube|music", "ignore_case": true}], )"
    R"([["Chat"], {"regex": "Slack", "select_keys": ["app"]}], )"
    R"([["Odd"], {"regex": "café|naïve"}]])";

std::string read(int b) { return "query_bucket(\"" + bucket(b) + "\")"; }

struct Case {
  const char* name;
  std::string query;
};

std::vector<Case> cases() {
  const std::string active =
      "active = flood(" + read(0) + "); afk = flood(" + read(1) +
      "); present = filter_keyvals(afk, \"status\", [\"not-afk\"]); "
      "active = filter_period_intersect(active, present); active = categorize(active, " +
      RULES + "); web = flood(" + read(2) +
      "); web = split_url_events(filter_period_intersect(web, present)); ";
  return {
      {"raw read", "RETURN = " + read(0) + ";"},
      {"summary", active +
                      "RETURN = {\"duration\": sum_durations(active), "
                      "\"apps\": limit_events(sort_by_duration(merge_events_by_keys(active, "
                      "[\"app\"])), 10), \"titles\": sort_by_duration(merge_events_by_keys(active, "
                      "[\"app\", \"title\"])), \"categories\": sort_by_duration("
                      "merge_events_by_keys(active, [\"$category\"])), \"domains\": "
                      "sort_by_duration(merge_events_by_keys(web, [\"$domain\"]))};"},
      {"categorised events", active + "RETURN = [active, web];"},
      {"tags then categories",
       "e = merge_events_by_keys(flood(" + read(0) + "), [\"app\", \"title\"]); e = tag(e, " +
           RULES + "); e = categorize(e, " + RULES + "); RETURN = [e, merge_events_by_keys(e, " +
           "[\"$category\"])];"},
      {"tags on raw events", "RETURN = tag(" + read(0) + ", " + RULES + ");"},
      // A change through one read must not reach the events of another read of the same rows.
      {"reads stay apart", "a = " + read(0) + "; b = categorize(" + read(0) + ", " + RULES +
                               "); c = split_url_events(" + read(2) + "); d = " + read(2) +
                               "; RETURN = [a, d, c];"},
      // The same events twice in one list: categorised twice, as before.
      {"same events twice",
       "a = " + read(0) + "; RETURN = categorize(concat(a, a), " + RULES + ");"},
      {"value filters", "RETURN = [filter_keyvals(" + read(0) +
                            ", \"app\", [\"Code\", \"Zed\"]), " + "exclude_keyvals(" + read(0) +
                            ", \"app\", [\"Code\"]), " + "filter_keyvals_regex(" + read(0) +
                            ", \"title\", \"\\.(cc|py)\")];"},
      {"merges", "RETURN = [merge_events_by_keys(" + read(0) +
                     ", [\"app\"]), merge_events_by_keys(" + read(2) +
                     ", [\"url\", \"title\"]), merge_events_by_keys(" + read(0) +
                     ", [\"nothing\"])];"},
      {"chunks and simplified titles",
       "RETURN = [chunk_events_by_key(" + read(0) + ", \"app\"), simplify_window_titles(" +
           "filter_keyvals_regex(" + read(0) + ", \"title\", \".\"), \"title\")];"},
      {"unions", "RETURN = [period_union(" + read(0) + ", " + read(1) + "), union_no_overlap(" +
                     read(0) + ", " + read(2) + ")];"},
      {"sorted and limited",
       "RETURN = limit_events(sort_by_timestamp(concat(" + read(0) + ", " + read(2) + ")), 500);"},
  };
}

// The query text with every read wrapped in plain().
std::string plain_version(std::string text) {
  for (std::size_t at = 0; (at = text.find("query_bucket(", at)) != std::string::npos;) {
    const std::size_t close = text.find(')', at);
    text.insert(close + 1, ")");
    text.insert(at, "plain(");
    at = close + 8;
  }
  return text;
}

// The answer as JSON text, or the error's message.
std::string answer(const std::string& query, const std::vector<std::string>& periods,
                   datastore::Datastore& ds) {
  try {
    return query2("", {query}, periods, ds, registry_with_plain()).dump();
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

class SharedDataTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SharedDataTest, AnswersEqualThePlainReading) {
  testing::TempDir dir;
  auto ds = filled(GetParam(), dir);
  // The plain reading: straight from the database, where there is one.
  std::unique_ptr<datastore::Datastore> unindexed;
  if (ds->storage().database_file()) {
    unindexed = std::make_unique<datastore::Datastore>(datastore::find_storage_method(GetParam()),
                                                       settings(GetParam(), dir, false));
  }
  datastore::Datastore& reference = unindexed ? *unindexed : *ds;
  const std::vector<std::string> periods = {
      "2024-03-04T00:00:00+00:00/2024-03-06T00:00:00+00:00",
      "2024-03-05T09:30:00+00:00/2024-03-05T11:15:00+00:00",
  };
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string plain = plain_version(c.query);
    ASSERT_NE(plain, c.query);
    const std::string expected = answer(plain, periods, reference);
    EXPECT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
    // Twice: the second run reads data objects the first one left shared.
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(answer(c.query, periods, *ds), expected) << "run " << run;
    }
  }
  if (unindexed) {
    auto* index = dynamic_cast<datastore::IndexedStorage*>(&ds->storage());
    ASSERT_NE(index, nullptr);
    for (int b = 0; b < 3; ++b) EXPECT_TRUE(index->indexed(bucket(b))) << bucket(b);
  }
}

INSTANTIATE_TEST_SUITE_P(Storages, SharedDataTest, ::testing::Values("memory", "sqlite", "orm"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace hl::query

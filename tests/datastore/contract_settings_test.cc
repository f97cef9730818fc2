// The storage contract, settings and backups: one table of cases for every method.
#include <gtest/gtest.h>

#include <thread>

#include "tests/datastore/contract.h"

namespace hl::datastore::contract {
namespace {

using core::Json;

// Runs over UnindexedMethods, not over the Methods list that the event tests use.
template <typename M>
class SettingsContract : public StorageContract<M> {};
TYPED_TEST_SUITE(SettingsContract, UnindexedMethods, MethodNames);

TYPED_TEST(SettingsContract, ValuesOfEveryKindReadBackAsSet) {
  auto& s = this->storage();
  // A storage without settings gives an empty object for all of them and nullopt for a single key.
  EXPECT_EQ(s.get_settings(), Json::object());
  EXPECT_EQ(s.get_setting("theme"), std::nullopt);
  const std::pair<const char*, Json> cases[] = {
      {"theme", "dark"},
      {"startOfDay", 4},
      {"ratio", 0.25},
      {"flag", false},
      {"nothing", nullptr},
      {"rules", Json::array({Json{{"name", Json::array({"Work"})}, {"regex", "Code|vim"}}})},
      {"nested", Json{{"z", 1}, {"a", Json{{"ü", "日本"}}}}},
      {"with space and ü", "x"},
  };
  for (const auto& [key, value] : cases) s.set_setting(key, value);
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(key);
    // Matters most for "nothing": a setting stored as null must come back as a value that is null,
    // not as nullopt like a key that was not set.
    ASSERT_TRUE(s.get_setting(key).has_value());
    EXPECT_EQ(*s.get_setting(key), value);
    EXPECT_EQ(s.get_setting(key)->dump(), value.dump()) << "object keys keep their order";
  }
  std::vector<std::string> keys;
  const Json all = s.get_settings();
  for (const auto& [key, value] : all.items()) keys.push_back(key);
  // The keys come back sorted, not in the order they were set, where "theme" was first.
  EXPECT_EQ(keys, (std::vector<std::string>{"flag", "nested", "nothing", "ratio", "rules",
                                            "startOfDay", "theme", "with space and ü"}));
  s.set_setting("theme", Json{{"mode", "light"}});
  EXPECT_EQ(*s.get_setting("theme"), (Json{{"mode", "light"}})) << "replaced";
  // Setting "theme" again replaced its value, so the number of settings is still that of the
  // table.
  EXPECT_EQ(s.get_settings().size(), std::size(cases));
}

TYPED_TEST(SettingsContract, SettingsLastAsLongAsTheMethodKeepsData) {
  this->storage().set_setting("theme", "dark");
  this->reopen();
  if (!this->traits().durable) {
    EXPECT_EQ(this->storage().get_settings(), Json::object());
  } else {
    EXPECT_EQ(this->storage().get_settings(), (Json{{"theme", "dark"}}));
  }
}

// Copies in steps of two pages, then writes one more event to the live storage. The copy has to
// hold the 200 earlier events and the setting. A method without a file returns false and creates
// nothing.
TYPED_TEST(SettingsContract, BackupHoldsEverythingWrittenBeforeIt) {
  auto& s = this->storage();
  for (int i = 0; i < 200; ++i) this->put("b", "2021-01-01T00:00:00Z", i, i);
  s.set_setting("theme", "dark");
  const auto copy = this->dir() / "copy.db";
  const bool written = s.backup(copy.string(), {.pages_per_step = 2});
  this->put("b", "2021-01-02T00:00:00Z", 1, 1000);  // after the copy: not in it
  if (!this->traits().durable) {
    EXPECT_FALSE(written);
    EXPECT_EQ(s.database_file(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(copy));
    return;
  }
  ASSERT_TRUE(written);
  // No partial file may remain beside the finished copy.
  EXPECT_FALSE(std::filesystem::exists(copy.string() + ".part"));
  ASSERT_TRUE(s.database_file().has_value());
  // The storage goes on using its own file after the backup.
  EXPECT_NE(*s.database_file(), copy.string());
  auto restored = TypeParam::open_file(copy);
  EXPECT_EQ(restored->get_eventcount("b", {}, {}), 200);
  EXPECT_EQ(restored->buckets(), s.buckets());
  EXPECT_EQ(restored->get_settings(), (Json{{"theme", "dark"}}));
}

// The writer keeps changing the database between the small copy steps. The 2000 events stored
// beforehand must all be in the copy, while the number from "other" depends on timing and has only
// an upper limit.
TYPED_TEST(SettingsContract, BackupWhileAnotherThreadWrites) {
  auto& s = this->storage();
  if (!this->traits().durable) GTEST_SKIP() << "no database file";
  for (int i = 0; i < 2000; ++i) this->put("b", "2021-01-01T00:00:00Z", i, i);
  std::atomic<bool> stop = false;
  std::atomic<int> written = 0;
  std::thread writer([&] {
    while (!stop) this->put("other", "2021-01-03T00:00:00Z", 1, written++);
  });
  const auto copy = this->dir() / "copy.db";
  ASSERT_TRUE(s.backup(copy.string(), {.pages_per_step = 4}));
  stop = true;
  // Joining first means that the last insert has finished and `written` no longer changes when it
  // is compared below.
  writer.join();
  auto restored = TypeParam::open_file(copy);
  EXPECT_EQ(restored->get_eventcount("b", {}, {}), 2000) << "everything written before the copy";
  EXPECT_LE(restored->get_eventcount("other", {}, {}), written.load());
}

}  // namespace
}  // namespace hl::datastore::contract

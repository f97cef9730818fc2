// The storage contract, bulk imports: all or nothing, kept across a restart, and the storage held
// for the import while it lives.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/datastore/contract.h"

namespace hl::datastore::contract {
namespace {

using core::Json;
using testing::bucket_record;

template <typename M>
class ImportContract : public StorageContract<M> {};
TYPED_TEST_SUITE(ImportContract, Methods, MethodNames);

// `n` events a minute apart from 10:00, with data {"n": i} and its stored text.
struct Rows {
  explicit Rows(int n) {
    for (int i = 0; i < n; ++i) {
      data.push_back(std::make_shared<const Json>(Json{{"n", i}}));
      texts.push_back(core::dump_spaced(*data.back()));
    }
    for (int i = 0; i < n; ++i) {
      events.push_back(
          {core::parse_iso8601("2024-01-01T10:00:00Z").to_utc() + std::chrono::minutes(i),
           std::chrono::seconds(30), data[i], texts[i]});
    }
  }
  std::vector<core::SharedData> data;
  std::vector<std::string> texts;
  std::vector<ImportedEvent> events;
};

TYPED_TEST(ImportContract, CommittedImportsStayDroppedOnesLeaveNothing) {
  AbstractStorage& s = this->storage();
  const Rows rows(250);  // more than one multi-row statement
  {
    auto import = s.begin_import();
    EXPECT_TRUE(import->bucket_exists("b"));
    import->create_bucket(bucket_record("dropped", "2024-01-01T00:00:00+00:00"));
    EXPECT_TRUE(import->bucket_exists("dropped"));
    import->insert("dropped", rows.events);
  }
  EXPECT_FALSE(s.bucket_exists("dropped"));
  {
    auto import = s.begin_import();
    EXPECT_ANY_THROW(import->create_bucket(bucket_record("b", "2024-01-01T00:00:00+00:00")));
  }
  EXPECT_TRUE(s.get_events("b", -1, std::nullopt, std::nullopt).empty());
  if (this->traits().missing_bucket == MissingBucket::reads_empty) {
    // A read before the bucket exists must not leave anything (an index) that hides the import.
    EXPECT_TRUE(s.get_events("kept", -1, std::nullopt, std::nullopt).empty());
  }
  {
    auto import = s.begin_import();
    import->create_bucket(bucket_record("kept", "2024-01-01T00:00:00+00:00"));
    import->insert("kept", std::span(rows.events).first(100));
    import->insert("kept", std::span(rows.events).subspan(100));
    import->commit();
  }
  if (this->traits().durable) this->reopen();
  const core::EventList stored = this->storage().get_events("kept", -1, std::nullopt, std::nullopt);
  ASSERT_EQ(stored.size(), rows.events.size());
  EXPECT_EQ(stored.front()->data(), (Json{{"n", 249}}));  // newest first
  EXPECT_EQ(stored.back()->timestamp(), rows.events.front().timestamp);
  EXPECT_EQ(stored.back()->duration(), std::chrono::seconds(30));
  EXPECT_EQ(this->storage().get_eventcount("kept", std::nullopt, std::nullopt), 250);
}

TYPED_TEST(ImportContract, OtherOperationsWaitForTheImport) {
  AbstractStorage& s = this->storage();
  const Rows rows(3);
  auto import = s.begin_import();
  import->create_bucket(bucket_record("new", "2024-01-01T00:00:00+00:00"));
  import->insert("new", rows.events);
  std::atomic<bool> answered{false};
  bool seen = false;
  std::thread reader([&] {
    seen = s.bucket_exists("new");
    answered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(answered);
  import->commit();
  import.reset();
  reader.join();
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace hl::datastore::contract

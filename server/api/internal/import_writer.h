// The writing half of an import: takes the bucket records and raw events that an ExportReader
// finds and stores them through one DatastoreImport, in batches, all or nothing.
//
//   ImportWriter writer(datastore);
//   ExportReader reader(writer, "The request body");
//   reader.feed(...); reader.finish();
//   std::vector<std::string> ids = writer.commit();   // nothing is visible before this
//
// Each record is checked as parse_import_record checks it (see transfer.h); a bucket id that
// exists, or that the import holds twice, throws BadRequest naming the bucket. An event that
// cannot be built throws core::ValueError / core::TypeError naming the bucket and the event's
// position. Dropping the writer before commit() takes back everything it stored. The storage is
// held from the first bucket on (see DatastoreImport): call nothing else of the datastore on this
// thread meanwhile. Not thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/models.h"
#include "datastore/datastore.h"
#include "server/api/internal/export_reader.h"

namespace hl::server::internal {

class ImportWriter final : public ExportHandler {
 public:
  // Events are handed to the storage in batches of this many.
  static constexpr std::size_t BATCH = 4096;
  // The distinct data texts kept for reuse are forgotten once they reach this many bytes.
  static constexpr std::size_t DATA_CACHE_BYTES = std::size_t{16} << 20;

  explicit ImportWriter(datastore::Datastore& db);

  void bucket(const core::Json& record) override;
  void event(const RawEvent& event) override;
  void bucket_end() override;
  void settings(core::Json settings) override { settings_ = std::move(settings); }

  // Stores what is pending and commits. Returns the ids of the imported buckets, in document
  // order. Throws the storage's error; nothing stays then.
  std::vector<std::string> commit();
  // The document's "settings", when it had them.
  [[nodiscard]] const std::optional<core::Json>& document_settings() const { return settings_; }

 private:
  struct Data {
    core::SharedData data;
    std::string text;  // as stored: core::dump_spaced
  };

  [[nodiscard]] datastore::ImportedEvent build(const RawEvent& raw);
  [[nodiscard]] const Data& data_of(std::string_view raw);
  void flush();

  datastore::Datastore& db_;
  std::unique_ptr<datastore::DatastoreImport> import_;
  std::set<std::string> ids_;
  std::vector<std::string> order_;
  std::string current_;
  std::size_t position_ = 0;  // of the next event in the current bucket
  std::vector<datastore::ImportedEvent> batch_;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  // Raw text -> data. Its nodes never move, so the batch may refer to their texts.
  std::unordered_map<std::string, Data, TextHash, std::equal_to<>> data_cache_;
  std::size_t data_cache_bytes_ = 0;
  const Data empty_data_;
  core::Event scratch_;  // normalises timestamps and durations as events do
  std::optional<core::Json> settings_;
};

}  // namespace hl::server::internal

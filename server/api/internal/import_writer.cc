/*
 * Stores what the reader reports in one storage import. For each record the calls are bucket(),
 * then event() for each event, then bucket_end(); commit() comes once at the end. Events are
 * converted by build() and gathered in batch_, which flush() inserts into the current bucket.
 * Parsed event data is cached by its raw text, and batched events refer to that cache, so the
 * batch must be inserted before the cache is cleared.
 */
#include "server/api/internal/import_writer.h"

#include <charconv>

#include <fmt/format.h>

#include "core/errors.h"
#include "core/json_parse.h"
#include "core/log.h"
#include "server/api/exceptions.h"
#include "server/api/internal/transfer.h"

namespace hl::server::internal {
namespace {

using core::Json;

const core::Logger& import_log() {
  static const core::Logger log = core::get_logger("api");
  return log;
}

Json parse(std::string_view text) {
  try {
    return core::parse_json(text);
  } catch (const Json::exception& e) {  // already checked by the reader; numbers out of range
    throw ExportSyntaxError(fmt::format("An imported value is not valid JSON: {}", e.what()));
  }
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? ; `integral` tells whether it had neither
// fraction nor exponent.
bool is_json_number(std::string_view t, bool& integral) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  // A leading zero must stand alone: for `012` the scan stops at index 1 and the final length
  // check fails.
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  integral = true;
  if (i < t.size() && t[i] == '.') {
    ++i;
    integral = false;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    integral = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// A duration member as the JSON value nlohmann would give, without its parser where possible.
Json number_value(std::string_view text) {
  bool integral = false;
  // The grammar is checked first because from_chars stops at the first foreign character and still
  // succeeds: `12abc` would give 12.
  if (is_json_number(text, integral)) {
    const char* end = text.data() + text.size();
    if (integral) {
      std::int64_t whole = 0;
      // 9223372036854775808 is one too large for int64, so it falls through to the parser.
      if (std::from_chars(text.data(), end, whole).ec == std::errc()) return Json(whole);
    } else {
      double real = 0;
      if (std::from_chars(text.data(), end, real).ec == std::errc()) return Json(real);
    }
  }
  return parse(text);  // literals, huge integers, numbers out of range (which throw)
}

// Text that reaches the timestamp parser as it is: printable ASCII without escapes.
bool is_plain_text(std::string_view quoted) {
  // The length check keeps a lone quote from counting as both the opening and the closing one.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c < 0x20 || c > 0x7e || c == '\\' || c == '"') return false;
  }
  return true;
}

}  // namespace

ImportWriter::ImportWriter(datastore::Datastore& db)
    : db_(db),
      empty_data_{std::make_shared<const Json>(Json::object()), "{}"},
      scratch_(core::Timestamp{}, core::Duration{0}) {}

void ImportWriter::bucket(const Json& record) {
  HL_INFO(import_log(), "Importing bucket {}", import_record_id(record));
  // Done before the storage import begins, so a malformed first record fails without taking the
  // storage.
  const ImportRecord header = parse_import_record(record);
  const std::string& id = header.id;
  // Checked ahead of the storage, so a repeated id is reported as a duplicate in the document, not
  // as an existing bucket.
  if (!ids_.insert(id).second) {
    throw BadRequest("DuplicateBucket",
                     fmt::format("The import holds bucket '{}' twice; nothing was imported", id));
  }
  // Begun at the first bucket; a document with no buckets never opens an import.
  if (!import_) import_ = db_.begin_import();
  if (import_->bucket_exists(id)) {
    throw BadRequest("BucketExists",
                     fmt::format("A bucket named '{}' already exists; nothing was imported", id));
  }
  import_->create_bucket(id, header.type, header.client, header.hostname, header.created);
  order_.push_back(id);
  current_ = id;
  position_ = 0;
}

void ImportWriter::event(const RawEvent& raw) {
  try {
    batch_.push_back(build(raw));
  } catch (const ExportSyntaxError&) {
    throw;
  } catch (const core::ValueError& e) {
    throw core::ValueError(
        fmt::format("Imported bucket '{}', event {}: {}", current_, position_, e.what()));
  } catch (const core::TypeError& e) {
    throw core::TypeError(
        fmt::format("Imported bucket '{}', event {}: {}", current_, position_, e.what()));
  }
  // Counted after the event is built, so messages use positions from 0: the third event of a
  // bucket is "event 2".
  ++position_;
  if (batch_.size() >= BATCH) flush();
}

// Turns raw member texts into an event. scratch_ is reused, and each path sets both its timestamp
// and its duration, so nothing carries over from the event before.
datastore::ImportedEvent ImportWriter::build(const RawEvent& raw) {
  if (!raw.whole.empty()) {
    throw core::TypeError("must be a JSON object, not " + core::kind_name(parse(raw.whole)));
  }
  if (raw.has_unexpected_key) {
    throw core::ValueError("Event got an unexpected key '" + raw.unexpected_key + "'");
  }
  if (!raw.id.empty()) {
    // The id is checked for its kind but does not go into the result.
    const Json id = parse(raw.id);
    if (!id.is_null() && !id.is_number_integer() && !id.is_string()) {
      throw core::TypeError("An event id must be null, a whole number or text, not " +
                            core::kind_name(id));
    }
  }
  if (raw.timestamp.empty()) {
    // An absent timestamp is treated like an explicit null.
    scratch_.set_timestamp_value(nullptr);
  } else if (is_plain_text(raw.timestamp)) {
    scratch_.set_timestamp(raw.timestamp.substr(1, raw.timestamp.size() - 2));
  } else {
    scratch_.set_timestamp_value(parse(raw.timestamp));
  }
  if (raw.duration.empty()) {
    scratch_.set_duration(core::Duration{0});
  } else {
    scratch_.set_duration_value(number_value(raw.duration));
  }
  const Data& data = raw.data.empty() ? empty_data_ : data_of(raw.data);
  return {scratch_.timestamp(), scratch_.duration(), data.data, data.text};
}

// Events whose data has the same bytes share one parsed object and one text. `{"a":1}` and `{"a":
// 1}` are separate entries. The returned reference must be used before the next call, which may
// clear the cache.
const ImportWriter::Data& ImportWriter::data_of(std::string_view raw) {
  if (auto it = data_cache_.find(raw); it != data_cache_.end()) return it->second;
  Json value = parse(raw);
  if (value.is_null()) return empty_data_;
  if (!value.is_object()) {
    throw core::TypeError("'data' must be a JSON object, not " + core::kind_name(value));
  }
  // Tested before the new entry is added, so the cache can pass the limit by one entry. The event
  // being built is not yet in the batch, and its value is held locally.
  if (data_cache_bytes_ > DATA_CACHE_BYTES) {
    flush();  // the batch refers to the texts of the cache
    data_cache_.clear();
    data_cache_bytes_ = 0;
  }
  std::string text = core::dump_spaced(value);
  // 100 raw bytes with a text of 110 add 310. This must precede the move of `text` below, which
  // leaves its size unspecified.
  data_cache_bytes_ += 2 * raw.size() + text.size();
  Data data{std::make_shared<const Json>(std::move(value)), std::move(text)};
  return data_cache_.emplace(std::string(raw), std::move(data)).first->second;
}

void ImportWriter::flush() {
  // Also keeps import_ from being used when there is nothing to insert.
  if (batch_.empty()) return;
  import_->insert(current_, batch_);
  batch_.clear();
}

// The batch must go out before bucket() changes current_, or these events would land in the next
// bucket.
void ImportWriter::bucket_end() { flush(); }

std::vector<std::string> ImportWriter::commit() {
  if (import_) {
    flush();
    import_->commit();
    import_.reset();  // gives the storage back
  }
  // The ids are in document order, and the list is empty if the document had no buckets.
  return order_;
}

}  // namespace hl::server::internal

// A push reader for export documents ({"buckets": {<id>: <record>, ...}, "settings": {...}}):
// bytes go in as they arrive, in pieces of any size, and the bucket records come out one by one
// with their events one at a time, so a document of any size is read in bounded memory.
//
//   ExportReader reader(handler, "The request body");
//   while (read(piece)) reader.feed(piece);   // handler.bucket / event / bucket_end as they come
//   reader.finish();
//
// Every byte is checked: what the reader does not interpret itself (member values, event data)
// it hands on as raw JSON text that the handler parses. Memory: one member value at a time, at
// most MAX_VALUE_BYTES, except an "events" member that comes before all of the record's "id",
// "type", "client", "hostname" and "created" (the server never writes one): that one is held
// until the record ends. Not thread-safe; one document per reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "server/api/import_stream.h"

namespace hl::server::internal {

// One element of a record's "events", as raw JSON texts valid during the call. When the element
// is not an object, `whole` holds it and the members are empty; an absent member is empty.
struct RawEvent {
  std::string_view whole;
  std::string_view id;
  std::string_view timestamp;
  std::string_view duration;
  std::string_view data;
  std::string unexpected_key;  // the first member other than the four, decoded; empty if none
  bool has_unexpected_key = false;
};

class ExportHandler {
 public:
  virtual ~ExportHandler() = default;
  // A bucket record (an element of "buckets"): its members other than "events" as JSON values,
  // and "events": [] when its events follow, or the member's value when that is not an array.
  // A record that is not an object comes as that value; one without "events" lacks it.
  virtual void bucket(const core::Json& record) = 0;
  // The next event of the record last passed to bucket().
  virtual void event(const RawEvent& event) = 0;
  // The end of that record.
  virtual void bucket_end() = 0;
  // The document's member "settings".
  virtual void settings(core::Json settings) = 0;
};

class ExportReader {
 public:
  static constexpr std::size_t MAX_VALUE_BYTES = std::size_t{64} << 20;
  static constexpr int MAX_DEPTH = 256;

  // Where reading starts: a whole document, or the array of one record's events.
  enum class Start { document, events };

  // `source` names the document in messages ("The request body", "Uploaded file 'x.json'").
  ExportReader(ExportHandler& handler, std::string source, Start start = Start::document);

  // Reads the next piece. Throws ExportSyntaxError for bytes that cannot continue the document,
  // core::TypeError / core::ValueError for a document that is JSON but not an export document
  // (buckets not an object, a record not an object), and whatever the handler throws. After a
  // throw the reader is spent.
  void feed(std::string_view piece);
  // The document is complete. Throws ExportSyntaxError when it ends early or is empty,
  // core::ValueError when it has no member "buckets".
  void finish();

 private:
  enum class Ctx : std::uint8_t { document, buckets, record, events, event };
  enum class Phase : std::uint8_t { value, first_key, key, colon, next, first_item, done };
  // Where the value being read goes.
  enum class Slot : std::uint8_t {
    top,            // the document itself (or the events array)
    doc_buckets,    // the document's "buckets"
    doc_settings,   // the document's "settings"
    record,         // an element of "buckets"
    record_member,  // a record member other than "events" (name in member_)
    record_events,  // a record's "events"
    event,          // an element of "events"
    event_member,   // a member of an event (index in event_member_)
    skipped,        // checked, then dropped
  };

  void step(const char*& p, const char* end);
  void start_value(const char*& p, const char* end);
  void value_done();
  void key_done();
  void close_container();
  bool capture(const char*& p, const char* end);
  void start_capture(std::size_t limit);
  void end_record();
  [[noreturn]] void fail(const std::string& what) const;
  [[nodiscard]] core::Json parse_captured() const;

  ExportHandler& handler_;
  const std::string source_;
  const Start start_;
  std::uint64_t offset_ = 0;               // bytes fed before the current piece
  const char* piece_start_ptr_ = nullptr;  // the current piece
  const char* piece_ = nullptr;            // where in it the current step began

  std::vector<Ctx> stack_;
  Phase phase_ = Phase::value;
  Slot slot_ = Slot::top;
  bool seen_value_ = false;
  bool seen_buckets_ = false;

  // The value or key being captured as raw text.
  bool capturing_ = false;
  std::string buf_;
  std::size_t limit_ = 0;
  int depth_ = 0;
  bool in_string_ = false;
  bool escape_ = false;
  bool scalar_ = false;
  bool capturing_key_ = false;

  // The record being read.
  std::string member_;
  core::Json record_;
  bool record_announced_ = false;  // handler.bucket() was called for it
  bool record_has_events_ = false;
  std::string deferred_events_;  // "events" held until the record's end

  // The event being read.
  int event_member_ = -1;  // 0 id, 1 timestamp, 2 duration, 3 data, -1 unexpected
  std::string event_values_[4];
  bool event_has_[4] = {};
  RawEvent event_;
};

}  // namespace hl::server::internal

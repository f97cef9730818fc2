/*
 * Reads an export document as a state machine that can stop and resume at any byte. feed() gives
 * each byte either to step(), which follows the structure, or to capture(), which copies one key
 * or value as raw text into buf_. A finished key goes to key_done(), which picks the slot of the
 * coming value; a finished value goes to value_done(), which delivers it by that slot. stack_
 * holds the open containers, phase_ what may come next and slot_ where the next value belongs.
 * Containers that are walked rather than captured end in close_container(), which reports events
 * and records to the handler.
 */
#include "server/api/internal/export_reader.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/json_parse.h"

namespace hl::server::internal {
namespace {

using core::Json;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that may make up a number or a literal (true, false, null); the parser checks the rest.
bool is_scalar_char(char c) {
  // All letters are let in so that a wrong word such as `truex` is gathered whole and refused by
  // the parser.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '+' || c == '.';
}

bool is_plain_ascii(std::string_view text) {
  for (const char c : text) {
    // Bytes from 0x80 up are refused on every platform: they are negative where char is signed and
    // above 0x7e where it is not.
    if (c < 0x20 || c > 0x7e || c == '\\') return false;
  }
  return true;
}

// nlohmann's message without its "[json.exception...] " prefix.
std::string reason_of(const Json::exception& e) {
  std::string_view reason = e.what();
  // "[json.exception.parse_error.101] parse error" becomes "parse error"; text without the prefix
  // stays whole.
  if (const size_t bracket = reason.find("] "); bracket != std::string_view::npos) {
    reason.remove_prefix(bracket + 2);
  }
  return std::string(reason);
}

// A byte as a message shows it: 'x', or 0x00 for one that is not printable.
std::string shown(char c) {
  if (c >= 0x20 && c < 0x7f) return fmt::format("'{}'", c);
  // The mask undoes sign extension, so a char of -61 is shown as 0xc3.
  return fmt::format("byte 0x{:02x}", c & 0xff);
}

// The quotes are included because key_done() compares these with the raw key text. The order fixes
// the indexes used by event_member_, event_values_ and the views in close_container().
constexpr std::string_view EVENT_KEYS[] = {"\"id\"", "\"timestamp\"", "\"duration\"", "\"data\""};
// What a record must have before its events can be streamed, because the handler has to get the
// bucket ahead of its first event.
constexpr const char* HEADER_MEMBERS[] = {"id", "type", "client", "hostname", "created"};

}  // namespace

ExportReader::ExportReader(ExportHandler& handler, std::string source, Start start)
    : handler_(handler), source_(std::move(source)), start_(start) {}

void ExportReader::fail(const std::string& what) const {
  // The position is where the current step or capture began in this piece: with 4096 bytes fed
  // before and a value starting at index 10, it is 4106, even if the bad byte lies further inside
  // that value.
  throw ExportSyntaxError(
      fmt::format("{} is not a JSON document: {} (at byte {})", source_, what,
                  offset_ + static_cast<std::uint64_t>(piece_ - piece_start_ptr_)));
}

Json ExportReader::parse_captured() const {
  try {
    return core::parse_json(buf_);
  } catch (const Json::exception& e) {  // syntax errors, numbers out of range
    fail(reason_of(e));
  }
}

// Each round takes a structural byte, changes the state or runs a capture. A capture that returns
// false has used up the piece; capturing_ stays set and the next feed() resumes it.
void ExportReader::feed(std::string_view piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  piece_start_ptr_ = p;
  while (p < end) {
    piece_ = p;
    if (!capturing_) {
      step(p, end);
    } else if (capture(p, end)) {
      // The byte that starts a capture is not consumed by step(), so the capture always includes
      // the opening quote or bracket.
      capturing_ = false;
      if (capturing_key_) {
        key_done();
      } else {
        value_done();
      }
    }
  }
  // Added only at the end, since fail() adds the distance within the piece itself.
  offset_ += piece.size();
}

void ExportReader::finish() {
  // With both pointers null their distance is 0, so fail() reports the total number of bytes fed.
  piece_ = piece_start_ptr_ = nullptr;
  // A bare number or literal ends only at the byte after it. For the document `12` no such byte
  // comes, so the end of input completes it.
  if (capturing_ && scalar_ && depth_ == 0 && !capturing_key_) {
    capturing_ = scalar_ = false;
    value_done();
  }
  if (!seen_value_) fail("it is empty; a JSON document was expected");
  if (phase_ != Phase::done) fail("the document ends before it is complete");
  if (start_ == Start::document && !seen_buckets_) {
    throw core::ValueError(source_ + " is not an export document: it has no member 'buckets'");
  }
}

void ExportReader::start_capture(std::size_t limit) {
  capturing_ = true;
  buf_.clear();
  limit_ = limit;
  depth_ = 0;
  in_string_ = escape_ = scalar_ = false;
}

// Returns true once the value is complete, with `p` behind it. Only depth is counted: `{"a":[1]}`
// goes 1, 2, 1, 0 and ends there. Whether brackets match in kind is left to the JSON parser.
bool ExportReader::capture(const char*& p, const char* end) {
  while (p < end) {
    if (in_string_) {
      const char* q = p;
      // The byte after a backslash is content even if it is a quote. escape_ is a member because
      // the two bytes may arrive in different pieces.
      if (escape_) {
        escape_ = false;
        ++q;
      }
      while (q < end && *q != '"' && *q != '\\') ++q;
      if (q == end) {
        buf_.append(p, q);
        p = q;
      } else {
        buf_.append(p, q + 1);
        p = q + 1;
        if (*q == '\\') {
          escape_ = true;
        } else {
          in_string_ = false;
          if (depth_ == 0) return true;
        }
      }
    } else {
      const char c = *p;
      if (scalar_) {
        if (is_scalar_char(c)) {
          buf_ += c;
          ++p;
          continue;
        }
        scalar_ = false;
        // `p` still points at this byte, so step() will read it, for example the comma in `1,`.
        if (depth_ == 0) return true;  // the byte after the value is the caller's
      }
      switch (c) {
        case '"':
          in_string_ = true;
          break;
        case '{':
        case '[':
          // Containers walked by the reader count as well. Inside an event of a full document five
          // are open, so its data may nest 251 levels.
          if (static_cast<int>(stack_.size()) + ++depth_ > MAX_DEPTH) {
            fail(fmt::format("it is nested more than {} levels deep", MAX_DEPTH));
          }
          break;
        case '}':
        case ']':
          if (depth_ == 0) fail(fmt::format("unexpected '{}'", c));
          --depth_;
          break;
        case ',':
        case ':':
          // Reached for a missing value, as in `{"a":,`.
          if (depth_ == 0) fail(fmt::format("unexpected '{}' where a value was expected", c));
          break;
        case ' ':
        case '\t':
        case '\n':
        case '\r':
          break;
        default:
          if (!is_scalar_char(c)) fail("unexpected " + shown(c));
          scalar_ = true;
      }
      buf_ += c;
      ++p;
      if (depth_ == 0 && (c == '}' || c == ']')) return true;
    }
    if (buf_.size() > limit_) {
      fail(fmt::format("a single value is larger than {} bytes", limit_));
    }
  }
  return false;
}

// Handles one byte between captures. Paths that leave `p` in place change phase_ or start a
// capture, so feed() cannot loop forever.
void ExportReader::step(const char*& p, const char* end) {
  const char c = *p;
  if (is_space(c)) {
    ++p;
    return;
  }
  switch (phase_) {
    case Phase::done:
      fail(fmt::format("unexpected {} after the end of the document", shown(c)));
    case Phase::value:
      start_value(p, end);
      return;
    case Phase::first_key:
    case Phase::key:
      if (c == '"') {
        capturing_key_ = true;
        start_capture(MAX_VALUE_BYTES);
      } else if (c == '}' && phase_ == Phase::first_key) {
        ++p;
        close_container();
      } else {
        fail(fmt::format("expected a member name, not {}", shown(c)));
      }
      return;
    case Phase::colon:
      if (c != ':') fail(fmt::format("expected ':', not {}", shown(c)));
      ++p;
      phase_ = Phase::value;
      return;
    case Phase::first_item:
      if (c == ']') {
        ++p;
        close_container();
      } else {
        // The byte is not consumed; the next step reads it as the start of the first event.
        slot_ = Slot::event;
        phase_ = Phase::value;
      }
      return;
    case Phase::next: {
      // stack_ is not empty here, because closing the last container sets Phase::done instead.
      const bool is_array = stack_.back() == Ctx::events;
      if (c == ',') {
        ++p;
        phase_ = is_array ? Phase::value : Phase::key;
        if (is_array) slot_ = Slot::event;
      } else if (c == (is_array ? ']' : '}')) {
        ++p;
        close_container();
      } else {
        fail(fmt::format("expected ',' or '{}', not {}", is_array ? ']' : '}', shown(c)));
      }
      return;
    }
  }
}

// Opens the containers that the reader walks itself and captures whatever else comes, including
// values of the wrong kind, which value_done() then judges.
void ExportReader::start_value(const char*& p, const char* /*end*/) {
  const char c = *p;
  seen_value_ = true;
  capturing_key_ = false;
  Ctx push;
  if (c == '{' && slot_ == Slot::top && start_ == Start::document) {
    push = Ctx::document;
  } else if (c == '[' && slot_ == Slot::top && start_ == Start::events) {
    push = Ctx::events;
  } else if (c == '{' && slot_ == Slot::doc_buckets) {
    push = Ctx::buckets;
  } else if (c == '{' && slot_ == Slot::record) {
    push = Ctx::record;
    record_ = Json::object();
    record_announced_ = record_has_events_ = false;
    deferred_events_.clear();
  } else if (c == '[' && slot_ == Slot::record_events &&
             std::all_of(std::begin(HEADER_MEMBERS), std::end(HEADER_MEMBERS),
                         [&](const char* key) { return record_.contains(key); })) {
    Json announced = record_;
    announced["events"] = Json::array();
    handler_.bucket(announced);
    record_announced_ = record_has_events_ = true;
    push = Ctx::events;
  } else if (c == '{' && slot_ == Slot::event) {
    push = Ctx::event;
    // The strings are cleared, not replaced, so their buffers can serve the next event.
    for (auto& v : event_values_) v.clear();
    std::fill(std::begin(event_has_), std::end(event_has_), false);
    event_.has_unexpected_key = false;
    event_.unexpected_key.clear();
  } else {
    if (slot_ == Slot::top && start_ == Start::events) fail("expected '['");
    // An early "events" array has no size limit because it must be held whole until its record
    // ends.
    start_capture(slot_ == Slot::record_events ? SIZE_MAX : MAX_VALUE_BYTES);
    return;
  }
  if (static_cast<int>(stack_.size()) >= MAX_DEPTH) fail("it is nested too deeply");
  stack_.push_back(push);
  phase_ = push == Ctx::events ? Phase::first_item : Phase::first_key;
  ++p;
}

void ExportReader::value_done() {
  phase_ = Phase::next;
  switch (slot_) {
    case Slot::top:
      (void)parse_captured();  // a malformed value fails as such before the missing member
      if (start_ == Start::events) fail("expected '['");
      throw core::ValueError(source_ + " is not an export document: it has no member 'buckets'");
    case Slot::doc_buckets:
      // Only a value that is not an object gets here, since start_value() opens objects. Parsing
      // it first reports malformed text as a syntax error.
      throw core::TypeError("The buckets to import must be a JSON object, not " +
                            core::kind_name(parse_captured()));
    case Slot::doc_settings:
      handler_.settings(parse_captured());
      return;
    case Slot::record:
      // A record that is not an object; the handler still gets its usual pair of calls.
      handler_.bucket(parse_captured());
      handler_.bucket_end();
      return;
    case Slot::record_member:
      record_[member_] = parse_captured();
      return;
    case Slot::record_events:
      record_has_events_ = true;
      // A value that is not an array stays in the record for the handler to judge. An array is
      // kept as raw text, which is at least `[]`, so an empty deferred_events_ means that nothing
      // was held.
      if (record_announced_ || buf_.front() != '[') {
        record_["events"] = parse_captured();
      } else {
        deferred_events_.swap(buf_);
      }
      return;
    case Slot::event:
      // The view points into buf_ and holds only until the next capture.
      event_ = RawEvent{.whole = buf_};
      handler_.event(event_);
      return;
    case Slot::event_member:
      if (event_member_ >= 0) {
        // For `"id":1,"id":2` the second swap leaves `2` as the value and `1` in buf_.
        event_values_[event_member_].swap(buf_);
        // A member given twice keeps its last value; the earlier one, now in buf_, must still be
        // valid JSON.
        if (event_has_[event_member_]) (void)parse_captured();
        event_has_[event_member_] = true;
      }
      return;
    case Slot::skipped:
      (void)parse_captured();  // not kept, but it must be valid JSON
      return;
  }
}

void ExportReader::key_done() {
  capturing_key_ = false;
  phase_ = Phase::colon;
  const Ctx ctx = stack_.back();
  if (ctx == Ctx::event) {
    slot_ = Slot::event_member;
    for (int i = 0; i < 4; ++i) {
      if (buf_ == EVENT_KEYS[i]) {
        event_member_ = i;
        return;
      }
    }
  }
  const std::string key = is_plain_ascii(buf_.substr(1, buf_.size() - 2))
                              ? buf_.substr(1, buf_.size() - 2)
                              : parse_captured().get<std::string>();
  switch (ctx) {
    case Ctx::document:
      if (key == "buckets") {
        // The first one's buckets have already gone to the handler, so a later one could not
        // replace them.
        if (seen_buckets_) fail("the member 'buckets' comes twice");
        seen_buckets_ = true;
        slot_ = Slot::doc_buckets;
      } else {
        slot_ = key == "settings" ? Slot::doc_settings : Slot::skipped;
      }
      return;
    case Ctx::buckets:
      // The member's name is not handed on; the handler sees only the record itself.
      slot_ = Slot::record;
      return;
    case Ctx::record:
      if (key == "events") {
        if (record_has_events_) fail("a bucket's member 'events' comes twice");
        slot_ = Slot::record_events;
      } else {
        slot_ = Slot::record_member;
        member_ = key;
      }
      return;
    case Ctx::event:
      event_member_ = -1;
      for (int i = 0; i < 4; ++i) {
        if (EVENT_KEYS[i].substr(1, EVENT_KEYS[i].size() - 2) == key) event_member_ = i;
      }
      if (event_member_ < 0 && !event_.has_unexpected_key) {
        event_.has_unexpected_key = true;
        event_.unexpected_key = key;
      }
      return;
    case Ctx::events:
      return;  // arrays have no keys
  }
}

// The container is popped first, so that phase_ describes what may follow it in its parent.
void ExportReader::close_container() {
  const Ctx ctx = stack_.back();
  stack_.pop_back();
  phase_ = stack_.empty() ? Phase::done : Phase::next;
  switch (ctx) {
    case Ctx::record:
      end_record();
      return;
    case Ctx::event: {
      std::string_view* views[] = {&event_.id, &event_.timestamp, &event_.duration, &event_.data};
      // An empty `whole` tells the handler that the element was an object. A present member has at
      // least one byte, so an empty view means absent.
      event_.whole = {};
      for (int i = 0; i < 4; ++i) {
        *views[i] = event_has_[i] ? std::string_view(event_values_[i]) : std::string_view();
      }
      handler_.event(event_);
      return;
    }
    case Ctx::events:
    case Ctx::document:
    case Ctx::buckets:
      return;
  }
}

// A record announced earlier needs only its end. One without held events is passed as it stands,
// and held events are replayed by a second reader that starts at their array and calls the same
// handler's event().
void ExportReader::end_record() {
  if (!record_announced_) {
    if (deferred_events_.empty()) {
      handler_.bucket(record_);
    } else {
      Json announced = record_;
      announced["events"] = Json::array();
      handler_.bucket(announced);
      ExportReader events(handler_, source_, Start::events);
      events.feed(deferred_events_);
      events.finish();
      deferred_events_.clear();
    }
  }
  handler_.bucket_end();
}

}  // namespace hl::server::internal

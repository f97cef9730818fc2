/*
 * Writes an export as a run of text pieces. The constructor dumps the outer document with a
 * placeholder for its buckets and cuts it into head and tail; open_next_bucket does the same with
 * a bucket's record around its events. Between those cuts, next() steps through its stages, going
 * back and forth between buckets and events until no bucket is left. Commas and brackets depend on
 * the wrote flags, so the calls must run in this order on one object.
 */
#include "server/api/export_stream.h"

#include <utility>

#include "server/api/api.h"
#include "server/api/exceptions.h"

namespace hl::server {
namespace {

using core::Json;

// Stands for a part written separately: its written form is found and cut out of the dump.
const std::string PLACEHOLDER = "\x01hl-export-part\x01";

// Invalid UTF-8 in stored text is replaced instead of throwing, so one bad string can't break off
// an export already being sent.
std::string dump(const Json& value, int indent) {
  return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

// The search text is the placeholder's JSON form, quotes and escaped control characters included,
// so cutting it out removes the whole string value.
const std::string& placeholder_text() {
  static const std::string text = dump(Json(PLACEHOLDER), -1);
  return text;
}

}  // namespace

ExportStream::ExportStream(ServerAPI& api, std::vector<std::string> bucket_ids, bool compact,
                           std::optional<Json> settings)
    : api_(api), bucket_ids_(std::move(bucket_ids)), compact_(compact) {
  Json document = {{"buckets", PLACEHOLDER}};
  if (settings) document["settings"] = std::move(*settings);
  std::string text = dump_at(document, 0) + "\n";
  // The first match is the right one even if a setting's value holds the same text, since settings
  // follow.
  const std::size_t at = text.find(placeholder_text());  // "buckets" comes first
  head_ = text.substr(0, at);
  tail_ = text.substr(at + placeholder_text().size());
}

ExportStream ExportStream::all(ServerAPI& api, bool compact) {
  std::vector<std::string> ids;
  for (const core::BucketRecord& record : api.db_->buckets()) {
    if (!api.owned_ || api.owned_(record.id)) ids.push_back(record.id);
  }
  return ExportStream(api, std::move(ids), compact, api.get_settings());
}

ExportStream ExportStream::bucket(ServerAPI& api, const std::string& bucket_id, bool compact) {
  api.check_bucket_exists(bucket_id);
  return ExportStream(api, {bucket_id}, compact, std::nullopt);
}

// The value is dumped as if at top level, then each line end gets the extra indentation. At level
// 2 a member indented by 4 comes out at 12 spaces.
std::string ExportStream::dump_at(const Json& value, int level) const {
  if (compact_) return dump(value, -1);
  std::string text = dump(value, 4);
  const std::string indent = newline(level);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {  // line ends occur only between values: strings escape theirs
    if (c == '\n') {
      out += indent;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ExportStream::newline(int level) const {
  return compact_ ? std::string() : "\n" + std::string(4 * static_cast<std::size_t>(level), ' ');
}

bool ExportStream::open_next_bucket(std::string& piece) {
  while (next_bucket_ < bucket_ids_.size()) {
    const std::string& id = bucket_ids_[next_bucket_++];
    Json record;
    // The first events are read before anything is added to the piece, so a bucket that vanishes
    // during these steps leaves no partial text behind.
    try {
      api_.check_bucket_exists(id);
      record = api_.get_bucket_metadata(id).to_json(api_.record_layout());
      open_id_ = id;
      datastore::AbstractStorage& storage = api_.db_->storage();
      paged_ = storage.traits().event_ids == datastore::EventIds::shared_rows;
      cursor_.reset();
      exhausted_ = false;
      wrote_event_ = false;
      read_events();
    } catch (const NotFound&) {
      continue;  // deleted since the listing was taken
    } catch (const core::NotFoundError&) {
      continue;
    }
    record["events"] = PLACEHOLDER;
    const std::string text = dump_at(record, 2);
    // Searching from the end skips equal text that the bucket's own metadata might hold.
    const std::size_t at = text.rfind(placeholder_text());  // "events" comes last
    piece += wrote_bucket_ ? "," + newline(2) : "{" + newline(2);
    wrote_bucket_ = true;
    piece += dump(Json(id), -1);
    piece += compact_ ? ":" : ": ";
    piece.append(text, 0, at);
    record_tail_ = text.substr(at + placeholder_text().size());
    next_event_ = 0;
    piece += events_.empty() ? "[" : "[" + newline(4);
    return true;
  }
  return false;
}

bool ExportStream::read_events() {
  events_.clear();
  next_event_ = 0;
  if (exhausted_) return false;
  datastore::AbstractStorage& storage = api_.db_->storage();
  if (!paged_) {
    events_ = (*api_.db_)[open_id_]->get(-1);
    exhausted_ = true;
  } else {
    events_ = storage.get_events_page(open_id_, EVENTS_PER_PIECE, cursor_);
    // A short page is the last. A bucket of exactly 2000 events needs one more read, which comes
    // back empty and ends it.
    exhausted_ = events_.size() < EVENTS_PER_PIECE;
    // The cursor is taken now because next() releases the events as it writes them.
    if (!events_.empty()) cursor_ = storage.cursor_at(*events_.back());
  }
  return !events_.empty();
}

bool ExportStream::next(std::string& piece) {
  piece.clear();
  switch (stage_) {
    case Stage::head:
      piece = head_;
      stage_ = Stage::buckets;
      return true;
    case Stage::buckets:
      if (open_next_bucket(piece)) {
        stage_ = Stage::events;
      } else {
        // Without any bucket the opening brace was never written, so both braces come here.
        piece = wrote_bucket_ ? newline(1) + "}" : "{}";
        stage_ = Stage::tail;
      }
      return true;
    case Stage::events: {
      // An empty bucket gets here with nothing read and closes directly as "[]".
      if (next_event_ == events_.size() && !read_events()) {
        if (wrote_event_) piece += newline(3);
        piece += "]" + record_tail_;
        events_ = {};
        stage_ = Stage::buckets;
        return true;
      }
      // An unpaged bucket is held whole but still sent in parts: 4500 events make pieces of 2000,
      // 2000 and 500.
      const std::size_t end = std::min(events_.size(), next_event_ + EVENTS_PER_PIECE);
      for (; next_event_ < end; ++next_event_) {
        if (wrote_event_) piece += "," + newline(4);
        wrote_event_ = true;
        Json object = events_[next_event_]->to_json_dict();
        events_[next_event_].reset();  // written: its memory goes back now
        object.erase("id");
        piece += dump_at(object, 4);
      }
      return true;
    }
    case Stage::tail:
      piece = tail_;
      stage_ = Stage::done;
      return true;
    case Stage::done:
      return false;
  }
  return false;
}

}  // namespace hl::server

// An export document written piece by piece, for an answer that streams: the same bytes as the
// whole document built as JSON and written by the server's JSON writer (compact, or indented by
// 4 in testing mode, ending with a line end), but only one piece's events are held at a time
// (the database methods read them page by page; the memory method a bucket at a time), and the
// first piece is ready before any event is read. Read page by page, a bucket written to while it
// is exported shows each event as one of its pages read it: the events of its newest end as they
// were when the export reached the bucket.
//
//   ExportStream out = ExportStream::all(api, /*compact=*/true);
//   std::string piece;
//   while (out.next(piece)) send(piece);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/models.h"
#include "datastore/storages/abstract.h"

namespace hl::server {

class ServerAPI;

class ExportStream {
 public:
  // Events written per piece.
  static constexpr std::size_t EVENTS_PER_PIECE = 2000;

  // {"buckets": <export_all>, "settings": <get_settings>}: every bucket this device owns, in
  // listing order; a bucket deleted while the export runs is left out (as export_all does). The
  // settings are read when the stream is made.
  [[nodiscard]] static ExportStream all(ServerAPI& api, bool compact);
  // {"buckets": {<id>: <export_bucket(id)>}}. Throws NotFound "NoSuchBucket" now, before any
  // piece, when the bucket does not exist.
  [[nodiscard]] static ExportStream bucket(ServerAPI& api, const std::string& bucket_id,
                                           bool compact);

  // Replaces `piece` with the next piece of the document; false (and `piece` empty) once the
  // document is complete. Throws the datastore's errors. Not thread-safe: one reader.
  bool next(std::string& piece);

 private:
  ExportStream(ServerAPI& api, std::vector<std::string> bucket_ids, bool compact,
               std::optional<core::Json> settings);

  // `value` as the JSON writer writes it nested `level` deep.
  [[nodiscard]] std::string dump_at(const core::Json& value, int level) const;
  // A line end and the indentation of `level` (nothing when compact).
  [[nodiscard]] std::string newline(int level) const;
  // Reads the next bucket that still exists and writes its record up to its first event.
  bool open_next_bucket(std::string& piece);

  ServerAPI& api_;
  const std::vector<std::string> bucket_ids_;
  const bool compact_;
  enum class Stage { head, buckets, events, tail, done } stage_ = Stage::head;
  std::string head_, tail_;  // the document around its buckets
  std::size_t next_bucket_ = 0;
  bool wrote_bucket_ = false;
  // Reads the open bucket's next events into events_ (from next_event_ = 0); false when there
  // are no more.
  bool read_events();

  std::string open_id_;     // the open bucket
  bool paged_ = false;      // the storage reads it page by page
  bool exhausted_ = false;  // its last page was read
  std::optional<datastore::AbstractStorage::PageCursor> cursor_;
  core::EventList events_;  // the open bucket's events not written yet, newest first
  std::size_t next_event_ = 0;
  bool wrote_event_ = false;  // of the open bucket
  std::string record_tail_;   // the open bucket's record after its events
};

}  // namespace hl::server

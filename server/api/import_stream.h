// An import of one export document read as a stream: the document's bytes go in as they arrive
// and its buckets are stored as they are read, all in one storage transaction, so a document of
// any size is imported in bounded memory (see server/api/internal/export_reader.h for what is
// held at once).
//
//   std::unique_ptr<ImportStream> import = api.begin_import("The request body");
//   while (read(piece)) import->feed(piece);
//   import->finish();            // commits; dropping it before that keeps nothing
//
// All or nothing: a document that fails anywhere, even in its last byte, leaves nothing of it.
// Errors: ExportSyntaxError (a core::ValueError) for bytes that are not JSON or break a limit;
// core::ValueError / core::TypeError for a document that is not an export document or holds a
// record or event that cannot be imported (the message names the bucket and the event's
// position); BadRequest naming the bucket for an id that exists or comes twice; the storage's
// errors. The document's "settings", when present, are imported after its buckets (see
// ServerAPI::import_settings).
//
// Thread-safety: one stream per thread. From its first bucket until it ends the stream holds the
// storage for itself: other requests that use the storage wait meanwhile.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace hl::server {

// The document is not JSON, or breaks a limit of the reader (nesting, size of one value). The
// message names the document and says what is wrong and at which byte.
class ExportSyntaxError : public core::ValueError {
 public:
  using core::ValueError::ValueError;
};

class ServerAPI;
namespace internal {
class ExportReader;
class ImportWriter;
}  // namespace internal

class ImportStream {
 public:
  ImportStream(ServerAPI& api, std::string source);
  ~ImportStream();
  ImportStream(const ImportStream&) = delete;
  ImportStream& operator=(const ImportStream&) = delete;

  // Reads the next piece of the document and stores what it completes.
  void feed(std::string_view piece);
  // The document is complete: checks its end, commits, then imports its settings.
  void finish();

 private:
  ServerAPI& api_;
  std::unique_ptr<internal::ImportWriter> writer_;
  std::unique_ptr<internal::ExportReader> reader_;
};

}  // namespace hl::server

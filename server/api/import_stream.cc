/*
 * Ties the reader and the writer together: pieces go to the reader, which calls the writer for
 * each bucket and event, and finish() ends both.
 */
#include "server/api/import_stream.h"

#include "server/api/api.h"
#include "server/api/internal/export_reader.h"
#include "server/api/internal/import_writer.h"

namespace hl::server {

ImportStream::ImportStream(ServerAPI& api, std::string source)
    : api_(api),
      writer_(std::make_unique<internal::ImportWriter>(api.db())),
      reader_(std::make_unique<internal::ExportReader>(*writer_, std::move(source))) {}

ImportStream::~ImportStream() = default;

void ImportStream::feed(std::string_view piece) { reader_->feed(piece); }

void ImportStream::finish() {
  // Throws for an incomplete document, so the commit below is not reached.
  reader_->finish();
  api_.forget_last_events(writer_->commit());
  if (const auto& settings = writer_->document_settings()) api_.import_settings(*settings);
}

}  // namespace hl::server

// libFuzzer target for the share file reader: the input is a file as it could arrive in another
// device's folder. Reading must either refuse it with FormatError or report records whose values
// keep the reader's promises (data texts are JSON objects, times within years 1 to 9999); a file
// that reads must write back, through ShareFileWriter, into a file that reads as the same
// records, and applying it into a mirror never takes an id this server holds. Each input is tried
// twice: as it is, and with every checksum made right, so that the mutations also reach the records
// the checksums guard. Build and run with scripts/fuzz.sh share_file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json.h"
#include "server/sync/crc32c.h"
#include "server/sync/format.h"
#include "server/sync/mirror.h"

namespace {

using namespace hl::server::sync;

// Writes down every call, and copies the records into a writer when one is given.
struct Checker final : ShareVisitor {
  std::vector<std::string> calls;
  ShareFileWriter* copy = nullptr;
  void begin(const FileHeader& h) override {
    calls.push_back(fmt::format("begin {} {} {}", static_cast<int>(h.kind), h.first, h.last));
  }
  void device(const hl::core::Json& info) override {
    if (!info.is_object()) std::abort();
    calls.push_back("device " + info.dump());
    if (copy) copy->device(info);
  }
  void bucket(const hl::core::BucketRecord& r) override {
    calls.push_back("bucket " + r.to_json(hl::core::RecordLayout::as_created).dump());
    if (copy) copy->bucket(r);
  }
  void bucket_deleted(const std::string& id) override {
    calls.push_back("bucket_deleted " + id);
    if (copy) copy->bucket_deleted(id);
  }
  void event(const std::string& b, std::int64_t id, std::int64_t start, std::int64_t duration,
             std::string_view data) override {
    if (!hl::core::Json::parse(data).is_object() || duration < 0) std::abort();
    calls.push_back(fmt::format("event {} {} {} {} {}", b, id, start, duration, data));
    if (copy) copy->event(b, id, start, duration, data);
  }
  void event_deleted(const std::string& b, std::int64_t id) override {
    calls.push_back(fmt::format("event_deleted {} {}", b, id));
    if (copy) copy->event_deleted(b, id);
  }
};

// The input with every checksum made right, so that mutations reach the records behind them.
std::string with_checksums(std::string bytes) {
  constexpr std::size_t FIXED = 4 + 2 + 1 + 1 + 8 + 8 + 1;
  if (bytes.size() < FIXED) return bytes;
  const std::size_t header = FIXED + static_cast<std::uint8_t>(bytes[FIXED - 1]);
  if (bytes.size() < header + 4) return bytes;
  const std::uint32_t header_crc = crc32c(std::string_view(bytes).substr(0, header));
  std::memcpy(bytes.data() + header, &header_crc, 4);
  std::size_t pos = header + 4;
  for (std::uint32_t index = 0; pos + 4 <= bytes.size(); ++index) {
    std::uint32_t len = 0;
    std::memcpy(&len, bytes.data() + pos, 4);
    if (len == 0) {
      if (pos + 4 + 16 > bytes.size()) break;
      const std::uint32_t crc =
          crc32c(std::string_view(bytes).substr(pos + 4, 12), header_crc ^ 0xFFFFFFFFu);
      std::memcpy(bytes.data() + pos + 16, &crc, 4);
      break;
    }
    if (len > bytes.size() || pos + 4 + len + 4 > bytes.size()) break;
    const std::uint32_t crc =
        crc32c(std::string_view(bytes).substr(pos + 4, len), header_crc ^ (index + 1));
    std::memcpy(bytes.data() + pos + 4 + len, &crc, 4);
    pos += 4 + len + 4;
  }
  return bytes;
}

const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / fmt::format("hl-share-fuzz-{}", ::getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Reads `bytes`; when they read, checks that they write back as the same records.
void check(std::string_view bytes);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  check(input);
  check(with_checksums(input));
  return 0;
}

namespace {

void check(std::string_view bytes) {
  Checker first;
  FileHeader header;
  try {
    StringSource in(bytes);
    header = read_share_file(in, first);
  } catch (const FormatError&) {
    return;
  }
  // It read: write it back and read that again.
  const FileName name{header.kind, header.first, header.last};
  if (!FileName::parse(name.text()) || header.device.empty()) return;  // no file name for it
  Checker copied;
  {
    ShareFileWriter out(scratch(), name, header.device);
    Checker replay;
    replay.copy = &out;
    StringSource again(bytes);
    read_share_file(again, replay);
    out.commit();
  }
  const auto path = scratch() / name.text();
  {
    FileSource in(path);
    read_share_file(in, copied);
  }
  // Applied into a mirror: refused whole or taken, and never under an id this server holds.
  static Mirror mirror(
      scratch() / "mirror.db", [](const std::string& id) { return id == "mine"; }, "this-host");
  try {
    mirror.apply_file(header.device, path, name);
  } catch (const FormatError&) {
  }
  if (mirror.bucket("mine")) std::abort();
  std::filesystem::remove(path);
  // The writer starts each file with its own description only when it was given one; compare
  // everything after the header line.
  if (first.calls != copied.calls) std::abort();
}

}  // namespace

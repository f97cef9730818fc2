// Share file costs: writes a snapshot of N events (a year is about 3.9 M in three buckets, data
// repeating as window titles do), then applies it into an empty mirror, and prints seconds,
// bytes and rates. Usage: sync_bench [events] [scratch dir]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "server/sync/format.h"
#include "server/sync/mirror.h"

int main(int argc, char** argv) {
  using namespace hl::server::sync;
  using Clock = std::chrono::steady_clock;
  const long n = argc > 1 ? std::atol(argv[1]) : 3'900'000;
  const std::filesystem::path dir = argc > 2 ? argv[2] : "/tmp/hl-sync-bench";
  const std::string device = "0eaa054b-ed50-4295-bc68-9fb3e6759805";
  // Deletes whatever the directory holds, and the end of main does so again, so a scratch
  // directory given as argument must contain nothing worth keeping.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / device);
  const char* buckets[] = {"hl-watcher-window_laptop", "hl-watcher-afk_laptop",
                           "hl-watcher-web-chromium_laptop"};
  const FileName name{FileKind::snapshot, 1, 1};
  const auto t0 = Clock::now();
  {
    ShareFileWriter out(dir / device, name, device);
    out.device({{"hostname", "laptop"}});
    for (int b = 0; b < 3; ++b) {
      out.bucket({.id = buckets[b],
                  .type = "currentwindow",
                  .client = "bench",
                  .hostname = "laptop",
                  .created = "2024-01-01T00:00:00+00:00"});
      // The default of 3,900,000 gives 1,300,000 events per bucket.
      const long per = n / 3;
      for (long i = 0; i < per; ++i) {
        // 5000 is a multiple of 40 and shares no factor with 17, so the text repeats after 5000 *
        // 17 = 85,000 events.
        const std::string data =
            fmt::format(R"({{"app": "app{}", "title": "document {} - project {} - Editor"}})",
                        i % 40, i % 5000, i % 17);
        // Ids run on across the buckets: with 1,300,000 in each, the second begins at 1,300,001.
        // Starts lie 8,000,000 apart and events last 7,500,000, so those of one bucket never
        // overlap.
        out.event(buckets[b], b * per + i + 1, 1'704'067'200'000'000LL + i * 8'000'000LL, 7'500'000,
                  data);
      }
    }
    out.commit();
  }
  const double write_s = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto bytes = std::filesystem::file_size(dir / device / name.text());
  Mirror mirror(
      dir / "mirror.db", [](const std::string&) { return false; }, "desk");
  // Taken after the mirror is constructed, so only applying the file is timed.
  const auto t1 = Clock::now();
  mirror.apply_file(device, dir / device / name.text(), name);
  const double read_s = std::chrono::duration<double>(Clock::now() - t1).count();
  const auto mirror_bytes = std::filesystem::file_size(dir / "mirror.db");
  std::printf(
      "events %ld\nsnapshot write %.2f s (%.0f events/s), %.1f MB (%.1f bytes/event)\n"
      "snapshot read into mirror %.2f s (%.0f events/s), mirror %.1f MB\n",
      n, write_s, n / write_s, bytes / 1e6, double(bytes) / n, read_s, n / read_s,
      mirror_bytes / 1e6);
  std::filesystem::remove_all(dir);
  return 0;
}

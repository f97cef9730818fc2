// hl-backup-bench: what a backup and the start-up check cost on a large database, and how long
// heartbeats wait while a copy is taken.
//
//   hl-backup-bench --storage sqlite --file /tmp/year.db --copy /tmp/copy.db
//
// Prints: the quick_check time (3 runs), the storage's opening time (which runs the check), then
// heartbeats through ServerAPI every millisecond into a bucket of the file: their longest and
// 99th-percentile answer time for one second before the copy and during it, the copy's time and
// size. The file is written to (heartbeats): use a scratch copy.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "datastore/backup.h"
#include "datastore/datastore.h"
#include "server/api/api.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

double ms(Clock::duration d) {
  return std::chrono::duration_cast<microseconds>(d).count() / 1000.0;
}

struct Latencies {
  std::mutex mutex;
  std::vector<Clock::duration> samples;
  void add(Clock::duration d) {
    std::scoped_lock lock(mutex);
    samples.push_back(d);
  }
  std::vector<Clock::duration> take() {
    std::scoped_lock lock(mutex);
    return std::exchange(samples, {});
  }
};

std::string summary(std::vector<Clock::duration> samples) {
  if (samples.empty()) return "no heartbeats";
  std::sort(samples.begin(), samples.end());
  const auto p99 = samples[samples.size() * 99 / 100];
  return fmt::format("{} heartbeats, median {:.2f} ms, p99 {:.2f} ms, longest {:.2f} ms",
                     samples.size(), ms(samples[samples.size() / 2]), ms(p99), ms(samples.back()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace hl;
  CLI::App app{"Measures backups and the start-up check on a database file"};
  std::string storage = "sqlite", file, copy;
  int pages = datastore::BackupPacing{}.pages_per_step;
  app.add_option("--storage", storage, "sqlite or orm")->required();
  app.add_option("--file", file, "The database file (written to: use a scratch copy)")->required();
  app.add_option("--copy", copy, "Where the copy goes")->required();
  app.add_option("--pages", pages, "Pages per step")->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    datastore::check_database_file(file);
    std::cout << fmt::format("quick_check: {:.0f} ms\n", ms(Clock::now() - t0));
  }
  const auto t0 = Clock::now();
  server::ServerAPI api(
      std::make_unique<datastore::Datastore>(datastore::find_storage_method(storage),
                                             datastore::StorageSettings{.filepath = file}),
      /*testing=*/true);
  std::cout << fmt::format("opening the storage (with the check): {:.0f} ms\n",
                           ms(Clock::now() - t0));
  api.create_bucket("bench-heartbeats", "currentwindow", "bench", "bench",
                    core::DateTime::utc(core::now_utc()));
  // The first heartbeat looks for the bucket's newest stored event; the later ones find it in
  // the API's cache. Not part of what is measured.
  const auto w0 = Clock::now();
  api.heartbeat("bench-heartbeats", core::Event(core::now_utc(), {}, {{"app", "bench"}}),
                std::chrono::seconds(60));
  std::cout << fmt::format("first heartbeat into a new bucket: {:.0f} ms\n", ms(Clock::now() - w0));

  Latencies latencies;
  std::atomic<bool> stop = false;
  std::thread watcher([&] {
    for (int n = 0; !stop; ++n) {
      // Every tenth heartbeat carries new data (an insert), the others extend the last event.
      const core::Event beat(core::now_utc(), {}, {{"app", "bench"}, {"n", n / 10}});
      const auto start = Clock::now();
      api.heartbeat("bench-heartbeats", beat, std::chrono::seconds(60));
      latencies.add(Clock::now() - start);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::cout << "before the copy: " << summary(latencies.take()) << "\n";
  const auto b0 = Clock::now();
  api.db().storage().backup(copy, {.pages_per_step = pages});
  const auto took = Clock::now() - b0;
  const auto during = latencies.take();
  stop = true;
  watcher.join();
  std::cout << "during the copy: " << summary(during) << "\n";
  std::cout << fmt::format("copy: {:.0f} ms, {} MB, {} pages per step\n", ms(took),
                           std::filesystem::file_size(copy) / 1000000, pages);
  return 0;
}

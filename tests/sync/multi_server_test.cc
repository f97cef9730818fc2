// Two and three real servers, each with its own per-user directories and folder, and a "sync
// tool" that copies each device's files into the other folders at random moments and in random
// order: files caught half-copied, copied twice, conflict copies beside them, files arriving
// before their predecessors, removals passed on late. After it settles every server answers the
// same for every bucket of every device; deletions and heartbeat growth arrive; a restart in the
// middle changes nothing; two devices that share a host name keep both their data; writes to
// another device's bucket are refused and change nothing.
#include <csignal>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/sync/sync_helpers.h"
#include "tests/testing/testing.h"

namespace hl::sync_e2e {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The copying tool. Each step copies some of the owners' files into the other folders, in random
// order, sometimes half a file first (completed at a later step), sometimes a file twice or a
// conflict copy beside it; removals reach the copies only some steps later.
class RandomCopier {
 public:
  RandomCopier(std::vector<SyncedServer*> servers, unsigned seed)
      : servers_(std::move(servers)), rng_(seed) {}

  void step(bool everything = false) {
    for (auto* from : servers_) {
      const fs::path src = from->folder() / from->device();
      if (!fs::exists(src)) continue;
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(src)) {
        if (e.path().extension() == ".hlsync") files.push_back(e.path());
      }
      std::shuffle(files.begin(), files.end(), rng_);
      for (auto* to : servers_) {
        if (to == from) continue;
        const fs::path dst = to->folder() / from->device();
        fs::create_directories(dst);
        for (const auto& f : files) copy(f, dst / f.filename(), everything);
        // Removals arrive late: only now and then, or when settling.
        if (everything || chance(0.3)) {
          for (const auto& e : fs::directory_iterator(dst)) {
            if (e.path().extension() == ".hlsync" && !fs::exists(src / e.path().filename())) {
              fs::remove(e.path());
            }
          }
        }
      }
    }
  }

  int half_copies = 0;
  int duplicates = 0;

 private:
  bool chance(double p) { return std::uniform_real_distribution<>(0, 1)(rng_) < p; }

  void copy(const fs::path& from, const fs::path& to, bool everything) {
    const std::string bytes = read_bytes(from);
    if (fs::exists(to) && fs::file_size(to) == bytes.size()) {
      if (!everything && chance(0.1)) {  // copied again, and a conflict copy beside it
        write_bytes(to, bytes);
        write_bytes(to.string() + ".sync-conflict-20240101-000000-ABCDEFG", bytes);
        ++duplicates;
      }
      return;
    }
    if (!everything && chance(0.4)) return;  // later
    if (!everything && chance(0.25)) {       // caught half-copied under its final name
      write_bytes(to, std::string_view(bytes).substr(0, bytes.size() / 2));
      ++half_copies;
      return;
    }
    write_bytes(to, bytes);
  }

  std::vector<SyncedServer*> servers_;
  std::mt19937 rng_;
};

Json beat(int second, const Json& data) {
  return {{"timestamp", fmt::format("2024-03-01T09:{:02}:{:02}Z", second / 60, second % 60)},
          {"duration", 0},
          {"data", data}};
}

void create(SyncedServer& s, const std::string& id, const std::string& host) {
  ASSERT_EQ(s.post("/api/0/buckets/" + id,
                   {{"type", "currentwindow"}, {"client", "e2e"}, {"hostname", host}})
                .first,
            200);
}

// Every server knows every other device at the step that device wrote last.
bool settled(std::vector<SyncedServer*>& servers) {
  std::map<std::string, std::uint64_t> steps;
  for (auto* s : servers) steps[s->device()] = s->status()["step"].get<std::uint64_t>();
  for (auto* s : servers) {
    std::map<std::string, std::uint64_t> seen;
    const Json status = s->status();
    for (const auto& d : status["devices"]) {
      seen[d["device_id"].get<std::string>()] = d["step"].get<std::uint64_t>();
    }
    for (const auto& [device, step] : steps) {
      if (device != s->device() && seen[device] != step) return false;
    }
  }
  return true;
}

class MultiServerSync : public ::testing::TestWithParam<int> {};

TEST_P(MultiServerSync, RandomCopyingSettlesOnTheSameAnswersEverywhere) {
  const int n = GetParam();
  hl::testing::TempDir root;
  std::vector<std::unique_ptr<SyncedServer>> owned;
  std::vector<SyncedServer*> servers;
  for (int i = 0; i < n; ++i) {
    owned.push_back(std::make_unique<SyncedServer>(root.path() / ("folder" + std::to_string(i))));
    servers.push_back(owned.back().get());
  }
  RandomCopier copier(servers, 20240301u + static_cast<unsigned>(n));
  // Each device: a bucket of its own host, and one bucket id shared by the first two devices,
  // which both call themselves "laptop".
  for (int i = 0; i < n; ++i) {
    create(*servers[i], "w_host" + std::to_string(i), "host" + std::to_string(i));
    create(*servers[i], "gone_" + std::to_string(i), "host" + std::to_string(i));
    if (i < 2) create(*servers[i], "w_laptop", "laptop");
  }
  const Json code = {{"app", "code"}};
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < n; ++i) {
      SyncedServer& s = *servers[i];
      const std::string own = "w_host" + std::to_string(i);
      // Growth of one event by heartbeats, then a new event.
      ASSERT_EQ(
          s.post("/api/0/buckets/" + own + "/heartbeat?pulsetime=60", beat(round * 10, code)).first,
          200);
      ASSERT_EQ(
          s.post("/api/0/buckets/" + own + "/heartbeat?pulsetime=60", beat(round * 10 + 5, code))
              .first,
          200);
      if (i < 2) {
        ASSERT_EQ(
            s.post("/api/0/buckets/w_laptop/events", beat(round, {{"device", i}, {"round", round}}))
                .first,
            200);
      }
      if (round == 3) {
        ASSERT_EQ(
            s.post("/api/0/buckets/gone_" + std::to_string(i) + "/events", beat(1, code)).first,
            200);
      }
      if (round == 6) ASSERT_EQ(s.del("/api/0/buckets/gone_" + std::to_string(i)).first, 200);
      if (round == 7 && i < 2) {
        const Json events = s.get("/api/0/buckets/w_laptop/events?limit=1");
        ASSERT_EQ(
            s.del("/api/0/buckets/w_laptop/events/" + std::to_string(events[0]["id"].get<int>()))
                .first,
            200);
      }
    }
    if (round == 5) {  // a restart in the middle: an orderly one, and with three servers a crash
      ASSERT_EQ(servers[n - 1]->stop(), 0);
      copier.step();
      servers[n - 1]->start();
      if (n == 3) {
        ASSERT_EQ(servers[0]->stop(SIGKILL), 128 + SIGKILL);
        copier.step();
        servers[0]->start();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    copier.step();
  }
  // Settle: copy everything until every server has applied every other device's last step.
  ASSERT_TRUE(wait_until(
      [&] {
        copier.step(/*everything=*/true);
        return settled(servers);
      },
      std::chrono::seconds(60)))
      << [&] {
           std::string out;
           for (auto* s : servers) {
             out += s->status().dump() + "\n";
             for (const auto& e : fs::recursive_directory_iterator(s->folder())) {
               out += " " + e.path().string() + "\n";
             }
           }
           return out;
         }();
  RecordProperty("half_copies", copier.half_copies);
  RecordProperty("duplicates", copier.duplicates);
  EXPECT_GT(copier.half_copies, 0);

  const DeviceView reference = view_of(*servers[0]);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const DeviceView view = view_of(*servers[i]);
    EXPECT_EQ(view, reference);
    // Everything of every device is there; deleted buckets are gone everywhere.
    for (int k = 0; k < n; ++k) {
      const auto key = std::make_pair(servers[k]->device(), "w_host" + std::to_string(k));
      ASSERT_TRUE(view.contains(key));
      // One event grown by 24 heartbeats, 5 s apart.
      EXPECT_NE(view.at(key).find("\"duration\":115.0"), std::string::npos) << view.at(key);
      EXPECT_FALSE(view.contains({servers[k]->device(), "gone_" + std::to_string(k)}));
    }
    // Both "laptop" devices keep their own w_laptop, each with its 11 events.
    for (int k = 0; k < 2; ++k) {
      const std::string events = view.at({servers[k]->device(), "w_laptop"});
      EXPECT_NE(events.find(fmt::format("\"device\":{},\"round\":11", k)), std::string::npos);
      EXPECT_EQ(events.find(fmt::format("\"device\":{},\"round\":0", 1 - k)), std::string::npos);
    }
    // Export holds this device's buckets only.
    const Json exported = servers[i]->get("/api/0/export")["buckets"];
    EXPECT_EQ(exported.size(), i < 2 ? 2u : 1u) << exported.dump();
  }

  // Writes to another device's bucket are refused with 403 naming the owner, and change nothing.
  SyncedServer& a = *servers[0];
  SyncedServer& b = *servers[1];
  const Json status = a.status();
  std::string foreign;
  for (const auto& d : status["devices"]) {
    for (const auto& bk : d["buckets"]) {
      if (d["device_id"] == b.device() && bk["owner_id"] == "w_host1") foreign = bk["id"];
    }
  }
  ASSERT_FALSE(foreign.empty());
  const DeviceView before = view_of(a);
  const std::string path = "/api/0/buckets/" + foreign;
  const Json events = a.get(path + "/events");
  const std::pair<int, std::string> refused[] = {
      a.post(path + "/heartbeat?pulsetime=60", beat(200, code)),
      a.post(path + "/events", beat(300, code)),
      a.del(path + "/events/" + std::to_string(events[0]["id"].get<int>())),
      a.del(path),
  };
  for (const auto& [status_code, body] : refused) {
    EXPECT_EQ(status_code, 403) << body;
    EXPECT_NE(body.find(b.device()), std::string::npos) << body;
  }
  EXPECT_EQ(view_of(a), before);
}

INSTANTIATE_TEST_SUITE_P(Servers, MultiServerSync, ::testing::Values(2, 3));

}  // namespace
}  // namespace hl::sync_e2e

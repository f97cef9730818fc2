// End to end with a real sync engine: two Syncthing daemons (Debian's package) and two servers
// on this machine, inside a private network namespace with only the loopback up. Discovery,
// relays, NAT traversal, usage and crash reports and upgrades are off; the daemons know each
// other by device id at fixed loopback addresses. An event posted on one server is answered by
// the other. The test runs itself again under `unshare -n` when it is not in such a namespace.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/sync/sync_helpers.h"
#include "tests/testing/testing.h"

namespace hl::sync_e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* INSIDE = "HL_SYNCTHING_TEST_INSIDE";

std::string run_capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  ::pclose(p);
  return out;
}

// One Syncthing daemon with its home and its shared folder.
struct Daemon {
  fs::path home;
  fs::path folder;
  std::string id;
  int port = 0;
  pid_t pid = -1;
};

Daemon generate(const fs::path& root, const std::string& name, int port) {
  Daemon d{root / (name + "-st"), root / (name + "-share"), "", port};
  fs::create_directories(d.folder / ".stfolder");
  const std::string out = run_capture(
      fmt::format("syncthing generate --home='{}' --no-default-folder 2>&1", d.home.string()));
  std::smatch m;
  if (std::regex_search(out, m, std::regex("Device ID: ([A-Z0-9-]+)"))) d.id = m[1];
  return d;
}

void write_config(const Daemon& self, const Daemon& peer) {
  auto device = [](const Daemon& d) {
    return fmt::format(
        R"(<device id="{}" name="{}" compression="metadata" introducer="false"><address>tcp://127.0.0.1:{}</address><autoAcceptFolders>false</autoAcceptFolders></device>)",
        d.id, d.id.substr(0, 7), d.port);
  };
  std::ofstream out(self.home / "config.xml", std::ios::trunc);
  out << fmt::format(R"(<configuration version="36">
<folder id="hourlight" label="hourlight" path="{}" type="sendreceive" rescanIntervalS="2" fsWatcherEnabled="true" fsWatcherDelayS="1">
<device id="{}"></device><device id="{}"></device>
</folder>
{}
{}
<gui enabled="false" tls="false"><address>127.0.0.1:0</address></gui>
<options>
<listenAddress>tcp://127.0.0.1:{}</listenAddress>
<globalAnnounceEnabled>false</globalAnnounceEnabled>
<localAnnounceEnabled>false</localAnnounceEnabled>
<relaysEnabled>false</relaysEnabled>
<natEnabled>false</natEnabled>
<urAccepted>-1</urAccepted>
<urSeen>3</urSeen>
<crashReportingEnabled>false</crashReportingEnabled>
<autoUpgradeIntervalH>0</autoUpgradeIntervalH>
<startBrowser>false</startBrowser>
</options>
</configuration>
)",
                     self.folder.string(), self.id, peer.id, device(self), device(peer), self.port);
}

TEST(Syncthing, AnEventPostedOnOneServerIsAnsweredByTheOther) {
  if (std::getenv(INSIDE) == nullptr) {
    if (run_capture("command -v syncthing unshare ip").empty()) GTEST_SKIP() << "no syncthing";
    // Again, in a network namespace of its own with only the loopback up.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command = fmt::format(
        "unshare -n sh -c 'ip link set lo up && {}=1 exec \"{}\" "
        "--gtest_filter=Syncthing.AnEventPostedOnOneServerIsAnsweredByTheOther'",
        INSIDE, self);
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the test inside the namespace failed";
    return;
  }
  // Only the loopback: nothing reaches the outside.
  const std::string links = run_capture("ip -o link show");
  ASSERT_EQ(std::count(links.begin(), links.end(), '\n'), 1) << links;

  hl::testing::TempDir root;
  Daemon a = generate(root.path(), "a", 22101);
  Daemon b = generate(root.path(), "b", 22102);
  ASSERT_FALSE(a.id.empty());
  ASSERT_FALSE(b.id.empty());
  write_config(a, b);
  write_config(b, a);
  for (Daemon* d : {&a, &b}) {
    d->pid =
        hl::testing::spawn({"/usr/bin/syncthing", "serve", "--home=" + d->home.string(),
                            "--no-browser", "--no-restart", "--no-upgrade", "--no-default-folder"},
                           {{"STNOUPGRADE", "1"}, {"STNODEFAULTFOLDER", "1"}}, d->home / "out.log",
                           d->home / "err.log");
  }
  struct Stop {
    std::vector<pid_t> pids;
    ~Stop() {
      for (pid_t p : pids) {
        ::kill(p, SIGTERM);
        hl::testing::wait_for_exit(p, std::chrono::seconds(10));
      }
    }
  } stop{{a.pid, b.pid}};

  SyncedServer one(a.folder);
  SyncedServer two(b.folder);
  ASSERT_EQ(one.post("/api/0/buckets/w_one",
                     {{"type", "currentwindow"}, {"client", "e2e"}, {"hostname", "one"}})
                .first,
            200);
  const Json event = {{"timestamp", "2024-05-01T10:00:00Z"},
                      {"duration", 12.5},
                      {"data", {{"app", "editor"}, {"title", "through syncthing"}}}};
  ASSERT_EQ(one.post("/api/0/buckets/w_one/events", event).first, 200);
  const Json expected = one.get("/api/0/buckets/w_one/events");
  Json answer;
  const bool arrived = wait_until(
      [&] {
        auto res = two.client().Get("/api/0/buckets/w_one/events");
        if (!res || res->status != 200) return false;
        answer = Json::parse(res->body);
        return answer == expected;
      },
      std::chrono::seconds(120));
  EXPECT_TRUE(arrived) << "server two answers " << answer.dump() << "\nsyncthing a: "
                       << hl::testing::read_file(a.home / "out.log").substr(0, 3000);
  // And the owner of the bucket is the other device.
  EXPECT_EQ(two.status()["devices"][0]["device_id"], one.device());
}

}  // namespace
}  // namespace hl::sync_e2e

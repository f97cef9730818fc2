// The Wayland sources' own logic, without a compositor: the toplevel bookkeeping of
// wlr-foreign-toplevel-management, the idle arithmetic of the idle notifications, and the
// display as a channel of a poll loop, against a fake compositor on a socket pair that speaks the
// wire protocol.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "watchers/wayland/display.h"
#include "watchers/wayland/internal/idle_state.h"
#include "watchers/wlroots/focus.h"
#include "watchers/wlroots/internal/toplevels.h"

namespace hl::watch {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using wlroots::Toplevels;

// ---- Toplevels -------------------------------------------------------------------------------

// One step of what the compositor says, and what focused() and take_changes() answer after it.
struct Step {
  std::function<void(Toplevels&)> event;
  std::optional<WindowText> focused;
  bool changed;
};

struct ToplevelCase {
  const char* name;
  std::vector<Step> steps;
};

constexpr Toplevels::Id A = 1, B = 2;

void open(Toplevels& t, Toplevels::Id id, const char* app, const char* title, bool active) {
  t.set_title(id, title);
  t.set_app_id(id, app);
  t.set_activated(id, active);
}

TEST(Toplevels, FollowTheActivatedToplevelAsEachDoneApplies) {
  const WindowText alpha{"alpha", "one"};
  const WindowText beta{"beta", "two"};
  const ToplevelCase cases[] = {
      {"nothing is known before done",
       {{[](Toplevels& t) { open(t, A, "alpha", "one", true); }, std::nullopt, false},
        {[](Toplevels& t) { t.done(A); }, alpha, true}}},
      {"an inactive toplevel is no focus",
       {{[](Toplevels& t) {
           open(t, A, "alpha", "one", false);
           t.done(A);
         },
         std::nullopt, false}}},
      {"a title change takes effect at done",
       {{[](Toplevels& t) {
           open(t, A, "alpha", "one", true);
           t.done(A);
         },
         alpha, true},
        {[](Toplevels& t) { t.set_title(A, "renamed"); }, alpha, false},
        {[](Toplevels& t) { t.done(A); }, WindowText{"alpha", "renamed"}, true}}},
      {"a done that changes nothing is no change",
       {{[](Toplevels& t) {
           open(t, A, "alpha", "one", true);
           t.done(A);
         },
         alpha, true},
        {[](Toplevels& t) {
           t.set_title(A, "one");
           t.done(A);
         },
         alpha, false}}},
      {"switching: the old one's done first, then the new one's",
       {{[](Toplevels& t) {
           open(t, A, "alpha", "one", true);
           t.done(A);
           open(t, B, "beta", "two", false);
           t.done(B);
         },
         alpha, true},
        {[](Toplevels& t) {
           t.set_activated(A, false);
           t.set_activated(B, true);
           t.done(A);
           t.done(B);
         },
         beta, true}}},
      {"switching: the new one's done first, so two are activated for a moment",
       {{[](Toplevels& t) {
           open(t, A, "alpha", "one", true);
           t.done(A);
           open(t, B, "beta", "two", false);
           t.done(B);
         },
         alpha, true},
        {[](Toplevels& t) {
           t.set_activated(B, true);
           t.done(B);
         },
         beta, true},
        {[](Toplevels& t) {
           t.set_activated(A, false);
           t.done(A);
         },
         beta, false}}},
      {"changes of an unfocused toplevel are no change",
       {{[](Toplevels& t) {
           open(t, A, "alpha", "one", true);
           t.done(A);
           open(t, B, "beta", "two", false);
           t.done(B);
         },
         alpha, true},
        {[](Toplevels& t) {
           t.set_title(B, "elsewhere");
           t.done(B);
         },
         alpha, false}}},
      {"the focused toplevel closing leaves no focus",
       {{[](Toplevels& t) {
           open(t, A, "alpha", "one", true);
           t.done(A);
         },
         alpha, true},
        {[](Toplevels& t) { t.closed(A); }, std::nullopt, true}}},
      {"the compositor finishing forgets everything",
       {{[](Toplevels& t) {
           open(t, A, "alpha", "one", true);
           t.done(A);
         },
         alpha, true},
        {[](Toplevels& t) { t.clear(); }, std::nullopt, true}}},
      {"a state without activated ends the focus",
       {{[](Toplevels& t) {
           open(t, A, "alpha", "one", true);
           t.done(A);
         },
         alpha, true},
        {[](Toplevels& t) {
           t.set_activated(A, false);
           t.done(A);
         },
         std::nullopt, true}}},
  };
  for (const ToplevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Toplevels toplevels;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      c.steps[i].event(toplevels);
      EXPECT_EQ(toplevels.focused(), c.steps[i].focused);
      EXPECT_EQ(toplevels.take_changes(), c.steps[i].changed);
      EXPECT_FALSE(toplevels.take_changes());  // once only
    }
  }
}

TEST(Toplevels, ClosedToplevelsAreForgotten) {
  Toplevels toplevels;
  open(toplevels, A, "alpha", "one", false);
  toplevels.done(A);
  open(toplevels, B, "beta", "two", false);
  toplevels.done(B);
  toplevels.closed(A);
  toplevels.closed(B);
  EXPECT_EQ(toplevels.size(), 0u);
}

// ---- IdleState -------------------------------------------------------------------------------

TEST(IdleState, IdleIsTheTimeSinceIdledPlusTheResolutionAndZeroOtherwise) {
  using wayland::IdleState;
  const IdleState::TimePoint t0{seconds(1000)};
  struct Case {
    const char* name;
    std::function<void(IdleState&)> events;
    IdleState::TimePoint now;
    core::Duration idle;
    bool changed;
  };
  const Case cases[] = {
      {"never idled", [](IdleState&) {}, t0 + seconds(50), core::Duration::zero(), false},
      {"just idled: the last input was a resolution ago", [&](IdleState& s) { s.idled(t0); }, t0,
       seconds(1), true},
      {"idled a while", [&](IdleState& s) { s.idled(t0); }, t0 + milliseconds(4500),
       milliseconds(5500), true},
      {"resumed",
       [&](IdleState& s) {
         s.idled(t0);
         s.resumed();
       },
       t0 + seconds(10), core::Duration::zero(), true},
      {"idled again after resuming counts from the second idled",
       [&](IdleState& s) {
         s.idled(t0);
         s.resumed();
         s.idled(t0 + seconds(20));
       },
       t0 + seconds(22), seconds(3), true},
      {"a second idled without resumed keeps the first",
       [&](IdleState& s) {
         s.idled(t0);
         s.idled(t0 + seconds(5));
       },
       t0 + seconds(6), seconds(7), true},
      {"resumed without idled changes nothing", [](IdleState& s) { s.resumed(); }, t0,
       core::Duration::zero(), false},
      {"a reading before idled is never negative", [&](IdleState& s) { s.idled(t0); },
       t0 - seconds(5), core::Duration::zero(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdleState state(seconds(1));
    c.events(state);
    EXPECT_EQ(state.idle(c.now), c.idle);
    EXPECT_EQ(state.take_changes(), c.changed);
    EXPECT_FALSE(state.take_changes());
  }
}

// ---- Display ---------------------------------------------------------------------------------

// Keeps the variables a Wayland client reads as they were before the test.
class WaylandEnvironment {
 public:
  WaylandEnvironment() {
    for (const char* name : NAMES) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~WaylandEnvironment() {
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
      saved_[i] ? setenv(NAMES[i], saved_[i]->c_str(), 1) : unsetenv(NAMES[i]);
    }
  }

 private:
  static constexpr std::array<const char*, 3> NAMES = {"WAYLAND_SOCKET", "WAYLAND_DISPLAY",
                                                       "XDG_RUNTIME_DIR"};
  std::vector<std::optional<std::string>> saved_;
};

// Arguments in wire form: a string (length with its NUL, then the bytes padded to four) and an
// array (byte length, then the values).
std::vector<std::uint32_t> text(const std::string& value) {
  std::vector<std::uint32_t> words = {static_cast<std::uint32_t>(value.size() + 1)};
  std::vector<std::uint32_t> chars((value.size() + 4) / 4, 0);
  std::memcpy(chars.data(), value.data(), value.size());
  words.insert(words.end(), chars.begin(), chars.end());
  return words;
}
std::vector<std::uint32_t> array(const std::vector<std::uint32_t>& values) {
  std::vector<std::uint32_t> words = {static_cast<std::uint32_t>(4 * values.size())};
  words.insert(words.end(), values.begin(), values.end());
  return words;
}
std::vector<std::uint32_t> operator+(std::vector<std::uint32_t> a,
                                     const std::vector<std::uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The compositor's end of a socket pair, speaking the wire protocol: each message is the object
// id, then its size and opcode, then the arguments. Messages written before connect() answer the
// display's first requests (the registry is object 2, the first sync's callback object 3); once
// serve() runs, a thread of its own answers every sync, notes every request, and calls `on_bind`
// for each global bound.
class FakeCompositor {
 public:
  FakeCompositor() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    server_ = fds[0];
    client_ = fds[1];
  }
  ~FakeCompositor() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close_server();
    if (client_ >= 0) close(client_);
  }
  // Hands the client's end to wl_display_connect (through WAYLAND_SOCKET, which it then closes
  // itself) and connects.
  Found<wayland::Display> connect() {
    setenv("WAYLAND_SOCKET", std::to_string(client_).c_str(), 1);
    setenv("WAYLAND_DISPLAY", "fake", 1);
    setenv("XDG_RUNTIME_DIR", "/tmp", 1);
    client_ = -1;
    return wayland::Display::connect();
  }
  void send(std::uint32_t object, std::uint16_t opcode, std::vector<std::uint32_t> words) {
    const std::uint32_t size = static_cast<std::uint32_t>(8 + 4 * words.size());
    words.insert(words.begin(), {object, size << 16 | opcode});
    std::scoped_lock lock(write_mutex_);
    ASSERT_EQ(write(server_, words.data(), size), static_cast<ssize_t>(size));
  }
  // wl_registry@2.global, the registry the display asks for first.
  void global(std::uint32_t name, const std::string& interface, std::uint32_t version) {
    send(2, 0, std::vector<std::uint32_t>{name} + text(interface) + std::vector{version});
  }
  void global_remove(std::uint32_t name) { send(2, 1, {name}); }
  // wl_callback@id.done, and wl_display.delete_id of the callback: the answer to a sync.
  void sync_done(std::uint32_t id) {
    send(id, 0, {0});
    send(1, 1, {id});
  }
  void close_server() {
    if (server_ >= 0) close(server_);
    server_ = -1;
  }

  // Answers the client from a thread of its own from now on (after connect()).
  void serve(std::function<void(const std::string& interface, std::uint32_t id)> on_bind) {
    on_bind_ = std::move(on_bind);
    // What the client asked before was answered by the messages written before connect().
    char stale[4096];
    while (recv(server_, stale, sizeof stale, MSG_DONTWAIT) > 0) {
    }
    thread_ = std::thread([this] { run(); });
  }
  // How many requests `opcode` arrived for `object` so far.
  int requests(std::uint32_t object, std::uint16_t opcode) {
    std::scoped_lock lock(requests_mutex_);
    return static_cast<int>(std::count(requests_.begin(), requests_.end(),
                                       std::pair<std::uint32_t, std::uint16_t>{object, opcode}));
  }

 private:
  void run() {
    std::vector<std::uint32_t> buffer;
    while (!stop_) {
      pollfd p{server_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      std::uint32_t chunk[1024];
      const ssize_t n = read(server_, chunk, sizeof chunk);
      if (n <= 0) return;
      buffer.insert(buffer.end(), chunk, chunk + n / 4);
      while (buffer.size() >= 2 && buffer.size() * 4 >= (buffer[1] >> 16)) {
        const std::size_t words = (buffer[1] >> 16) / 4;
        handle(buffer[0], static_cast<std::uint16_t>(buffer[1] & 0xffff),
               std::vector<std::uint32_t>(buffer.begin() + 2, buffer.begin() + words));
        buffer.erase(buffer.begin(), buffer.begin() + words);
      }
    }
  }
  void handle(std::uint32_t object, std::uint16_t opcode, const std::vector<std::uint32_t>& args) {
    {
      std::scoped_lock lock(requests_mutex_);
      requests_.emplace_back(object, opcode);
    }
    if (object == 1 && opcode == 0) sync_done(args[0]);
    if (object == 2 && opcode == 0) {  // bind(name, interface, version, id)
      const std::string interface(reinterpret_cast<const char*>(&args[2]));
      on_bind_(interface, args.back());
    }
  }

  WaylandEnvironment environment_;
  int server_ = -1;
  int client_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::function<void(const std::string&, std::uint32_t)> on_bind_;
  std::mutex write_mutex_;
  std::mutex requests_mutex_;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> requests_;
};

// One turn of a poll loop that serves only the display; what poll() saw.
short turn(Channel& channel, milliseconds wait = milliseconds(200)) {
  short events = 0;
  const int fd = channel.prepare(events, wait);
  pollfd p{fd, events, 0};
  ::poll(&p, 1, static_cast<int>(wait.count()));
  channel.dispatch(p.revents);
  return p.revents;
}

TEST(Display, ServesGlobalsThroughThePollLoopAndClosesWhenTheCompositorGoes) {
  FakeCompositor compositor;
  // The answers to connect()'s get_registry (id 2) and sync (id 3), written before it asks.
  compositor.global(1, "wl_seat", 7);
  compositor.global(2, "org_kde_kwin_idle", 1);
  compositor.sync_done(3);
  Found<wayland::Display> found = compositor.connect();
  ASSERT_TRUE(found.source) << found.why_not;
  wayland::Display& display = *found.source;
  EXPECT_EQ(display.version_of("wl_seat"), 7u);
  EXPECT_EQ(display.version_of("org_kde_kwin_idle"), 1u);
  EXPECT_EQ(display.version_of("zwlr_foreign_toplevel_manager_v1"), 0u);
  EXPECT_FALSE(display.closed());

  // Nothing arrives: the loop's wait ends by its time-out and nothing changes.
  EXPECT_EQ(turn(display, milliseconds(20)), 0);
  EXPECT_FALSE(display.closed());

  // Globals that come and go later arrive through prepare → poll → dispatch.
  compositor.global(3, "zwlr_foreign_toplevel_manager_v1", 3);
  compositor.global_remove(2);
  EXPECT_NE(turn(display) & POLLIN, 0);
  EXPECT_EQ(display.version_of("zwlr_foreign_toplevel_manager_v1"), 3u);
  EXPECT_EQ(display.version_of("org_kde_kwin_idle"), 0u);
  EXPECT_EQ(display.globals().size(), 2u);

  // A prepare() that no dispatch() followed does not hold up the next turn.
  short events = 0;
  milliseconds wait(0);
  (void)display.prepare(events, wait);
  compositor.global(4, "wl_output", 4);
  turn(display);
  EXPECT_EQ(display.version_of("wl_output"), 4u);

  // The compositor goes away: closed() once the loop sees it, and the channel asks for nothing.
  compositor.close_server();
  for (int i = 0; i < 3 && !display.closed(); ++i) turn(display);
  EXPECT_TRUE(display.closed());
  events = POLLIN;
  wait = milliseconds(100);
  EXPECT_LT(display.prepare(events, wait), 0);
  EXPECT_EQ(events, 0);
}

// One turn after another until `condition` holds or two seconds pass; whether it held.
template <typename F>
bool turn_until(Channel& channel, F condition, milliseconds patience = milliseconds(2000)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline || channel.closed()) return false;
    turn(channel, milliseconds(20));
  }
  return true;
}

// The wlr-foreign-toplevel-management source over the wire: the toplevels the compositor
// announces on bind, their changes, "closed" (the handle is destroyed) and "finished" (the
// manager is bound again shortly after).
TEST(WlrootsFocus, FollowsTheToplevelsOverTheWireAndBindsAgainAfterFinished) {
  constexpr std::uint16_t TOPLEVEL = 0, FINISHED = 1;                              // manager events
  constexpr std::uint16_t TITLE = 0, APP_ID = 1, STATE = 4, DONE = 5, CLOSED = 6;  // handle
  constexpr std::uint16_t DESTROY = 7;                                             // handle request
  constexpr std::uint32_t ACTIVATED = 2, MAXIMIZED = 0;
  FakeCompositor compositor;
  compositor.global(1, "zwlr_foreign_toplevel_manager_v1", 3);
  compositor.sync_done(3);
  Found<wayland::Display> display = compositor.connect();
  ASSERT_TRUE(display.source) << display.why_not;

  // On each bind the compositor announces one toplevel, activated and maximized.
  std::atomic<std::uint32_t> manager = 0, handle = 0, binds = 0;
  compositor.serve([&](const std::string& interface, std::uint32_t id) {
    if (interface != "zwlr_foreign_toplevel_manager_v1") return;
    const std::uint32_t top = 0xff000000 + binds++;
    manager = id;
    handle = top;
    compositor.send(id, TOPLEVEL, {top});
    compositor.send(top, TITLE, text("Hourlight — ünïcode"));
    compositor.send(top, APP_ID, text("firefox"));
    compositor.send(top, STATE, array({MAXIMIZED, ACTIVATED}));
    compositor.send(top, DONE, {});
  });
  Found<FocusSource> found = wlroots::find_focus(*display.source);
  ASSERT_TRUE(found.source) << found.why_not;
  FocusSource& focus = *found.source;
  wayland::Display& channel = *display.source;
  EXPECT_TRUE(focus.ready());
  EXPECT_EQ(focus.focused(), (WindowText{"firefox", "Hourlight — ünïcode"}));

  // A new title counts at done, not before.
  (void)focus.take_changes();
  compositor.send(handle, TITLE, text("renamed"));
  turn(channel, milliseconds(50));
  EXPECT_FALSE(focus.take_changes());
  EXPECT_EQ(focus.focused()->title, "Hourlight — ünïcode");
  compositor.send(handle, DONE, {});
  ASSERT_TRUE(turn_until(channel, [&] { return focus.take_changes(); }));
  EXPECT_EQ(focus.focused(), (WindowText{"firefox", "renamed"}));

  // No longer activated: no focus.
  compositor.send(handle, STATE, array({MAXIMIZED}));
  compositor.send(handle, DONE, {});
  ASSERT_TRUE(turn_until(channel, [&] { return focus.take_changes(); }));
  EXPECT_EQ(focus.focused(), std::nullopt);

  // The compositor finishes: the manager is bound again two seconds later and reports anew.
  const std::uint32_t first_handle = handle;
  compositor.send(manager, FINISHED, {});
  compositor.send(1, 1, {manager});  // delete_id, as after any destructor event
  ASSERT_TRUE(turn_until(channel, [&] { return compositor.requests(first_handle, DESTROY) == 1; }));
  EXPECT_EQ(focus.focused(), std::nullopt);
  EXPECT_TRUE(turn_until(
      channel, [&] { return focus.take_changes() && focus.focused().has_value(); },
      milliseconds(4000)));
  EXPECT_EQ(binds, 2u);
  EXPECT_EQ(focus.focused(), (WindowText{"firefox", "Hourlight — ünïcode"}));

  // The toplevel closes: no focus, and its handle is destroyed.
  compositor.send(handle, CLOSED, {});
  ASSERT_TRUE(turn_until(channel, [&] { return focus.take_changes(); }));
  EXPECT_EQ(focus.focused(), std::nullopt);
  EXPECT_TRUE(turn_until(channel, [&] { return compositor.requests(handle, DESTROY) == 1; }));
}

TEST(Display, ConnectSaysWhyNotWithoutAWaylandSession) {
  struct Case {
    const char* name;
    const char* wayland_display;
    const char* runtime_dir;
    std::string message;
  };
  const Case cases[] = {
      {"no WAYLAND_DISPLAY", nullptr, "/tmp", "WAYLAND_DISPLAY is not set"},
      {"no XDG_RUNTIME_DIR", "wayland-9", nullptr, "XDG_RUNTIME_DIR is not set"},
      {"no compositor there", "hl-no-such-display", "/tmp",
       "cannot connect to the Wayland compositor at /tmp/hl-no-such-display"},
  };
  const WaylandEnvironment environment;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsetenv("WAYLAND_SOCKET");
    c.wayland_display ? setenv("WAYLAND_DISPLAY", c.wayland_display, 1)
                      : unsetenv("WAYLAND_DISPLAY");
    c.runtime_dir ? setenv("XDG_RUNTIME_DIR", c.runtime_dir, 1) : unsetenv("XDG_RUNTIME_DIR");
    const Found<wayland::Display> found = wayland::Display::connect();
    EXPECT_FALSE(found.source);
    EXPECT_NE(found.why_not.find(c.message), std::string::npos) << found.why_not;
  }
}

}  // namespace
}  // namespace hl::watch

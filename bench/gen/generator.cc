/*
 * Simulates a user's day from a seed and a date, and writes ranges of such days as a JSON export.
 * simulate_day seeds one Rng, draws the spans at the keyboard, then derives the afk, window and
 * web lists from those same spans, so the lists agree. Events pass through DayBuilder, which
 * applies the cut-off after the random draws and so leaves the stream untouched. The order of
 * draws is part of the result: adding, removing or moving one changes the days of existing seeds.
 */
#include "bench/gen/generator.h"

#include <algorithm>
#include <cmath>

#include "bench/gen/catalog.h"
#include "core/bucket_record.h"
#include "core/json.h"

namespace hl::gen {
namespace {

using std::chrono::milliseconds;
using Ms = std::int64_t;  // milliseconds into the day

constexpr Ms SECOND = 1000;
constexpr Ms MINUTE = 60 * SECOND;
constexpr Ms HOUR = 60 * MINUTE;
constexpr Ms DAY = 24 * HOUR;

// splitmix64: small, fast and the same on every platform (std distributions are not).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, which a double holds exactly, and scales them into [0, 1); 1 itself
  // cannot come out.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // The upper bound is excluded: between(1000, 2500) gives 1000 to 2499. Equal bounds give that
  // value.
  Ms between(Ms low, Ms high) { return low + static_cast<Ms>(uniform() * double(high - low)); }
  bool chance(double p) { return uniform() < p; }
  // Draws an index in proportion to the weights; items must not be empty. With weights 2 and 1 and
  // a uniform draw of 0.8, x starts at 2.4, drops to 0.4, then to -0.6, so index 1 is returned.
  template <typename T>
  std::size_t pick(const std::vector<T>& items) {
    double total = 0;
    for (const auto& item : items) total += item.weight;
    double x = uniform() * total;
    for (std::size_t i = 0; i < items.size(); ++i) {
      x -= items[i].weight;
      if (x < 0) return i;
    }
    // Reached only if rounding leaves x at or just above zero after the last subtraction.
    return items.size() - 1;
  }
  std::size_t index(std::size_t n) { return static_cast<std::size_t>(uniform() * double(n)); }

 private:
  std::uint64_t state_;
};

struct Span {
  Ms start;
  Ms end;
};

// The user's sessions at the keyboard on one day, breaks already taken out.
std::vector<Span> active_spans(Rng& rng, bool workday) {
  std::vector<Span> sessions;
  // The ranges keep sessions in order and apart: the afternoon ends before 18:30 and the evening
  // starts at 19:30 or later, ending before 23:00.
  if (workday) {
    const Ms start = 8 * HOUR + rng.between(0, HOUR);
    const Ms lunch = 12 * HOUR + rng.between(-15 * MINUTE, 30 * MINUTE);
    sessions.push_back({start, lunch});
    const Ms back = lunch + rng.between(30 * MINUTE, 60 * MINUTE);
    sessions.push_back({back, 17 * HOUR + rng.between(0, 90 * MINUTE)});
    if (rng.chance(0.5)) {
      const Ms evening = 19 * HOUR + 30 * MINUTE + rng.between(0, HOUR);
      sessions.push_back({evening, evening + rng.between(HOUR, 150 * MINUTE)});
    }
  } else {
    // The three sessions are drawn independently, so about 1 day off in 110 (0.1 * 0.3 * 0.3) has
    // none and yields only afk events.
    if (rng.chance(0.9)) {
      const Ms s = 10 * HOUR + rng.between(0, 60 * MINUTE);
      sessions.push_back({s, s + rng.between(2 * HOUR, 3 * HOUR)});
    }
    if (rng.chance(0.7)) {
      const Ms s = 15 * HOUR + rng.between(0, HOUR);
      sessions.push_back({s, s + rng.between(HOUR, 2 * HOUR)});
    }
    if (rng.chance(0.7)) {
      const Ms s = 20 * HOUR + rng.between(0, HOUR);
      sessions.push_back({s, std::min(DAY - MINUTE, s + rng.between(HOUR, 150 * MINUTE))});
    }
  }
  // Short breaks every 40 to 90 minutes.
  std::vector<Span> spans;
  for (const auto& session : sessions) {
    Ms t = session.start;
    while (t < session.end) {
      const Ms stop = std::min(session.end, t + rng.between(40 * MINUTE, 90 * MINUTE));
      spans.push_back({t, stop});
      // A break that reaches past the session's end simply ends the loop. Spans therefore come out
      // sorted, non-empty and without overlap, which the functions below rely on.
      t = stop + rng.between(3 * MINUTE, 15 * MINUTE);
    }
  }
  return spans;
}

// Seconds to minutes, most of them short.
Ms window_duration(Rng& rng) {
  const double x = rng.uniform();
  // 85% last 1 to 2.5 s, 14% 3 to 12 s and 1% 15 s to 2 min, about 3.2 s on average. The minimum
  // of 1 s keeps the caller's loop moving forward.
  if (x < 0.85) return rng.between(1 * SECOND, 2500);
  if (x < 0.99) return rng.between(3 * SECOND, 12 * SECOND);
  return rng.between(15 * SECOND, 2 * MINUTE);
}

core::Json web_data(const Page& page) {
  return {{"url", page.url}, {"title", page.title}, {"audible", false}, {"incognito", false}};
}

// Collects one day's events, turning milliseconds into the day into absolute times.
class DayBuilder {
 public:
  DayBuilder(std::chrono::sys_days day, std::optional<core::Timestamp> not_after)
      : day_start_(day), not_after_(not_after) {}

  // Adds an event unless it starts at or after the cut-off; cuts one that runs across it.
  void add(std::vector<core::Event>& list, Ms start, Ms end, core::Json data) {
    core::Timestamp s = day_start_ + milliseconds{start};
    core::Timestamp e = day_start_ + milliseconds{end};
    if (not_after_) {
      if (s >= *not_after_) return;
      e = std::min(e, *not_after_);
    }
    list.emplace_back(s, e - s, std::move(data));
  }

  DayActivity out;

 private:
  core::Timestamp day_start_;
  std::optional<core::Timestamp> not_after_;
};

// Covers the day from 0 to DAY without gaps: afk up to each span, not-afk within it, afk after the
// last. Long stretches are split into several events, the last piece cut to fit.
void add_afk(DayBuilder& b, Rng& rng, const std::vector<Span>& active) {
  auto add_split = [&](Ms from, Ms to, const char* status, Ms low, Ms high) {
    for (Ms t = from; t < to;) {
      const Ms stop = std::min(to, t + rng.between(low, high));
      b.add(b.out.afk, t, stop, {{"status", status}});
      t = stop;
    }
  };
  Ms t = 0;
  for (const auto& span : active) {
    add_split(t, span.start, "afk", HOUR, 4 * HOUR);
    add_split(span.start, span.end, "not-afk", 2 * MINUTE, 10 * MINUTE);
    t = span.end;
  }
  add_split(t, DAY, "afk", HOUR, 4 * HOUR);
}

// Fills each span with back-to-back window events, and with web events while a browser has the
// focus. The chosen app carries over from one span to the next.
void add_window_and_web(DayBuilder& b, Rng& rng, const std::vector<Span>& active) {
  const auto& all_apps = apps();
  const auto& all_pages = pages();
  std::size_t app = rng.pick(all_apps);
  for (std::size_t s = 0; s < active.size(); ++s) {
    const Span span = active[s];
    Ms t = span.start;
    Ms last_start = t;
    core::Json last_data;
    while (t < span.end) {
      if (!rng.chance(0.35)) app = rng.pick(all_apps);  // else a new title in the same app
      const App& a = all_apps[app];
      const Ms end = std::min(span.end, t + window_duration(rng));
      core::Json data;
      if (a.browser) {
        // One to three tabs while the browser has the focus; the window shows the first.
        Ms tab_start = t;
        // index(4) gives 0 to 3, so a stretch longer than 4 s gets one to four tabs.
        const int tabs = end - t > 4 * SECOND ? 1 + static_cast<int>(rng.index(4)) : 1;
        for (int i = 0; i < tabs; ++i) {
          const Page& page = all_pages[rng.pick(all_pages)];
          // Each tab but the last takes half of what remains: 8 s with three tabs become 4, 2 and
          // 2 s.
          const Ms tab_end = i + 1 == tabs ? end : tab_start + (end - tab_start) / 2;
          if (i == 0) data = {{"app", a.name}, {"title", page.title + " - " + a.name}};
          b.add(b.out.web, tab_start, tab_end, web_data(page));
          tab_start = tab_end;
        }
      } else {
        data = {{"app", a.name}, {"title", a.titles[rng.index(a.titles.size())]}};
      }
      last_start = t;
      last_data = data;
      // The span's last window is held back, because its end is decided only after the loop.
      if (end < span.end) {
        b.add(b.out.window, t, end, std::move(data));
      }
      t = end;
    }
    // The last window of a session: sometimes left open into the short break that follows.
    Ms last_end = span.end;
    // Breaks within a session last under 15 minutes and qualify; the gaps between sessions are at
    // least 30 minutes and do not. The size check comes first to protect the access to the next
    // span.
    const bool short_break = s + 1 < active.size() && active[s + 1].start - span.end < 20 * MINUTE;
    if (short_break && rng.chance(0.3)) last_end = active[s + 1].start;
    if (!last_data.is_null()) b.add(b.out.window, last_start, last_end, std::move(last_data));
  }
}

std::string iso_day_start(std::chrono::sys_days day) {
  return core::format_iso(core::Timestamp{day});
}

// `first` belongs to the caller and lasts across days, so commas stay right even when a day has no
// events.
void write_events_newest_first(std::ostream& out, const std::vector<core::Event>& events,
                               bool& first) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    core::Json json = it->to_json_dict();
    json.erase("id");
    out << (first ? "\n" : ",\n") << json.dump();
    first = false;
  }
}

}  // namespace

// The order matters: write_export picks the event list by position, window, afk, then web.
std::vector<BucketInfo> bucket_infos(const std::string& host) {
  return {
      {"hl-watcher-window_" + host, "currentwindow", "hl-watcher-window"},
      {"hl-watcher-afk_" + host, "afkstatus", "hl-watcher-afk"},
      {"hl-watcher-web_" + host, "web.tab.current", "hl-watcher-web"},
  };
}

DayActivity simulate_day(std::chrono::sys_days day, std::uint64_t seed,
                         std::optional<core::Timestamp> not_after) {
  const auto day_number = static_cast<std::uint64_t>(day.time_since_epoch().count());
  // Multiplication binds before the xor. Passing the mix through one generator step spreads out
  // the states of neighbouring days.
  Rng rng(Rng(seed * 0x9E3779B97F4A7C15ULL ^ day_number).next());
  const std::chrono::weekday weekday{day};
  const bool workday = weekday != std::chrono::Saturday && weekday != std::chrono::Sunday;
  // One weekday in twenty follows the day-off pattern.
  const std::vector<Span> active = active_spans(rng, workday && !rng.chance(0.05));
  DayBuilder builder(day, not_after);
  add_afk(builder, rng, active);
  add_window_and_web(builder, rng, active);
  // A member is not moved implicitly on return; without std::move the three lists would be copied.
  return std::move(builder.out);
}

void write_export(std::ostream& out, const ExportOptions& options) {
  const auto first_day = options.last_day - std::chrono::days{options.days - 1};
  const auto infos = bucket_infos(options.host);
  out << "{\"buckets\": {";
  for (std::size_t b = 0; b < infos.size(); ++b) {
    const auto& info = infos[b];
    const core::BucketRecord meta{.id = info.id,
                                  .type = info.type,
                                  .client = info.client,
                                  .hostname = options.host,
                                  .created = iso_day_start(first_day)};
    std::string head = meta.to_json(core::RecordLayout::as_created).dump();
    head.pop_back();  // reopen the object to append the events
    out << (b == 0 ? "\n" : ",\n") << core::Json(info.id).dump() << ": " << head
        << ", \"events\": [";
    bool first = true;
    for (auto day = options.last_day; day >= first_day; day -= std::chrono::days{1}) {
      // Simulated anew for each bucket; the same inputs give the same day, so the three buckets
      // still match.
      const DayActivity activity = simulate_day(day, options.seed, options.not_after);
      const std::vector<core::Event>& events =
          b == 0 ? activity.window : (b == 1 ? activity.afk : activity.web);
      write_events_newest_first(out, events, first);
    }
    out << "\n]}";
  }
  out << "\n}}\n";
}

}  // namespace hl::gen

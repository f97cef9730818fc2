/*
 * Categorises, intersects and floods events, and builds a daily summary from the same pieces.
 * Intersection and summary both sort lightweight pointer views of their inputs and run one sweep
 * over them, which hands each overlap to a callback: the first makes an event of it, the second
 * adds it to a group. The views borrow their events, so the source lists must outlive the sweep.
 * The summary categorises its merged groups rather than the window events, and sorts them last.
 * Flooding works on a deep copy and repairs neighbouring pairs from left to right.
 */
#include "bench/transform/baseline.h"

// Must be defined before pcre2.h is included: it maps the unsuffixed pcre2 names to the 8-bit
// library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace hl::bench {
namespace {

struct CompiledRule {
  core::Json category;
  // Number of names in the category: ["Work", "Code"] has depth 2.
  std::size_t depth = 0;
  pcre2_code* code = nullptr;  // nullptr: matches nothing
  // Data keys to search; when empty, every string value of the event is searched.
  std::vector<std::string> keys;
};

class Rules {
 public:
  // One pair of offsets is enough, because only the fact of a match is used. The block is shared
  // by the searches of this object, so one Rules must not be used by two threads at once, even
  // through const methods.
  explicit Rules(const core::Json& classes) : match_data_(pcre2_match_data_create(1, nullptr)) {
    for (const auto& entry : classes) {
      CompiledRule rule;
      rule.category = entry[0];
      rule.depth = entry[0].size();
      const core::Json& def = entry[1];
      const std::string pattern = def.value("regex", "");
      if (!pattern.empty()) {
        // UTF treats pattern and text as UTF-8; UCP makes classes such as \w and \d follow Unicode
        // properties.
        std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
        if (def.value("ignore_case", false)) options |= PCRE2_CASELESS;
        int error = 0;
        PCRE2_SIZE offset = 0;
        rule.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(),
                                  options, &error, &offset, nullptr);
        if (!rule.code) throw std::runtime_error("bad pattern " + pattern);
        // search() calls pcre2_jit_match, which runs only the machine code made here; without this
        // step every search would report an error and count as no match.
        pcre2_jit_compile(rule.code, PCRE2_JIT_COMPLETE);
      }
      if (def.contains("select_keys")) {
        for (const auto& k : def["select_keys"]) rule.keys.push_back(k.get<std::string>());
      }
      rules_.push_back(std::move(rule));
    }
  }
  ~Rules() {
    // Rules without a pattern hold nullptr, which pcre2_code_free accepts.
    for (auto& r : rules_) pcre2_code_free(r.code);
    pcre2_match_data_free(match_data_);
  }
  // A copy would hold the same pcre2 pointers and free them a second time.
  Rules(const Rules&) = delete;
  Rules& operator=(const Rules&) = delete;

  void categorize(core::Event& event, bool skip_shallow) const {
    static const core::Json fallback = core::Json::array({"Uncategorized"});
    const core::Json* best = &fallback;
    // Starting at 1 lets a matching one-name category replace the fallback, given the >= below.
    // Matches of depth 2, 1 and 2 in that order pick the third: the second is too shallow, and the
    // tie goes to the later rule.
    std::size_t best_depth = 1;
    const core::Json& data = event.data();
    for (const CompiledRule& rule : rules_) {
      // Strictly less, since a rule of equal depth can still win the tie and has to be searched.
      if (skip_shallow && rule.depth < best_depth) continue;
      if (matches(rule, data) && rule.depth >= best_depth) {
        best = &rule.category;
        best_depth = rule.depth;
      }
    }
    event.mutable_data()["$category"] = *best;
  }

 private:
  bool search(const CompiledRule& rule, const core::Json& value) const {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    // Zero also means a match: PCRE2 returns it when the pattern has more groups than the single
    // offset pair can hold. Negative values are no match or an error.
    return pcre2_jit_match(rule.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                           match_data_, nullptr) >= 0;
  }
  bool matches(const CompiledRule& rule, const core::Json& data) const {
    if (!rule.code) return false;
    if (rule.keys.empty()) {
      for (const auto& [key, value] : data.items()) {
        if (search(rule, value)) return true;
      }
      return false;
    }
    for (const auto& key : rule.keys) {
      const auto it = data.find(key);
      if (it != data.end() && search(rule, *it)) return true;
    }
    return false;
  }

  std::vector<CompiledRule> rules_;
  pcre2_match_data* match_data_;
};

// Returns borrowed pointers in start order. Lists already in order skip the sort, and events with
// equal starts keep their input order.
std::vector<const core::Event*> sorted(const core::EventList& events) {
  std::vector<const core::Event*> out;
  out.reserve(events.size());
  for (const auto& e : events) out.push_back(e.get());
  const auto earlier = [](const auto* a, const auto* b) { return a->timestamp() < b->timestamp(); };
  if (!std::is_sorted(out.begin(), out.end(), earlier)) {
    std::stable_sort(out.begin(), out.end(), earlier);
  }
  return out;
}

// One pass over two start-sorted lists: calls emit(event of a, start, length) for every overlap
// of an event of `a` with an event of `b` (a zero-length overlap counts when one event holds the
// other).
template <typename Emit>
void intersect_sweep(const std::vector<const core::Event*>& a,
                     const std::vector<const core::Event*>& b, Emit&& emit) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const core::Timestamp s1 = a[i]->timestamp(), e1 = a[i]->end();
    const core::Timestamp s2 = b[j]->timestamp(), e2 = b[j]->end();
    const core::Timestamp s = std::max(s1, s2), e = std::min(e1, e2);
    // Touching events are not an overlap: 0-5 and 5-10 give s == e == 5, but neither holds the
    // other. A zero-length event at 5 inside 0-10 is emitted with length 0.
    if (s < e || (s == e && ((s1 <= s2 && e2 <= e1) || (s2 <= s1 && e1 <= e2)))) {
      emit(*a[i], s, e - s);
      // The event that ends first is finished and moves on; the other may still meet the next one.
      // With a = 0-10 and b = 2-4, 6-12, this emits 2-4, advances b, then emits 6-10 and advances
      // a.
      if (e1 <= e2) {
        ++i;
      } else {
        ++j;
      }
    } else if (e1 <= s2) {
      ++i;
    } else {
      ++j;
    }
  }
}

}  // namespace

void baseline_categorize(const core::EventList& events, const core::Json& classes,
                         bool skip_shallow) {
  const Rules rules(classes);
  for (const auto& e : events) rules.categorize(*e, skip_shallow);
}

core::EventList baseline_intersect(const core::EventList& events, const core::EventList& filter) {
  const auto a = sorted(events);
  const auto b = sorted(filter);
  core::EventList out;
  intersect_sweep(a, b, [&](const core::Event& e, core::Timestamp start, core::Duration length) {
    // Data and id come from the event being cut; the filter gives only the times. An event cut by
    // two periods yields two pieces with the same id.
    out.push_back(core::make_event(start, length, e.data(), e.id()));
  });
  return out;
}

core::EventList baseline_flood(const core::EventList& events) {
  const core::Duration zero{0};
  const core::Duration pulse = std::chrono::seconds(5);
  const core::Duration trim = std::chrono::milliseconds(100);
  core::EventList v = core::deep_copy(events);
  const auto earlier = [](const auto& a, const auto& b) { return a->timestamp() < b->timestamp(); };
  if (!std::is_sorted(v.begin(), v.end(), earlier)) std::stable_sort(v.begin(), v.end(), earlier);
  // Written as i + 1 < size so that an empty list ends the loop at once, where size() - 1 would
  // wrap around.
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    core::Event& a = *v[i];
    core::Event& b = *v[i + 1];
    const core::Duration gap = b.timestamp() - a.end();
    if (gap == zero) continue;
    const bool same = a.data() == b.data();
    // Overlap with equal data: `a` takes the union and `b` shrinks to nothing at its end. For 0-10
    // and 5-8, `a` stays 0-10 and `b` sits empty at 10, so the next pair measures its gap from
    // there.
    if (gap < zero && same) {
      const core::Timestamp start = std::min(a.timestamp(), b.timestamp());
      const core::Timestamp end = std::max(a.end(), b.end());
      a.set_timestamp(start);
      a.set_duration(end - a.timestamp());
      b.set_timestamp(end);
      b.set_duration(zero);
    } else if (gap > -trim && gap <= pulse) {
      // Saved first, because moving the start of `b` would move its end too.
      const core::Timestamp b_end = b.end();
      // The longer event takes the gap, `a` on a tie. For 0-10 and 13-15, `a` grows to 13, or to
      // 15 with equal data, which leaves `b` empty.
      if (a.duration() >= b.duration()) {
        a.set_duration((same ? b_end : b.timestamp()) - a.timestamp());
        if (same) {
          b.set_timestamp(b_end);
          b.set_duration(zero);
        }
      } else {
        b.set_timestamp(same ? a.timestamp() : a.end());
        b.set_duration(b_end - b.timestamp());
        if (same) a.set_duration(zero);
      }
    }
  }
  // Removes the events emptied above, and also those that came in with no duration and gained
  // none.
  std::erase_if(v, [&](const auto& e) { return e->duration() <= zero; });
  return v;
}

core::Json baseline_daily_summary(datastore::Datastore& datastore, const std::string& window_bucket,
                                  const std::string& afk_bucket, core::Timestamp start,
                                  core::Timestamp end, const core::Json& classes) {
  const core::EventList window = datastore[window_bucket]->get(-1, start, end);
  core::EventList not_afk;
  for (auto& e : datastore[afk_bucket]->get(-1, start, end)) {
    if (e->data()["status"] == "not-afk") not_afk.push_back(std::move(e));
  }
  const auto a = sorted(window);
  const auto b = sorted(not_afk);

  // The intersection walk, adding each cut piece straight to its (app, title) group instead of
  // making an event of it; a group starts where its first piece starts.
  std::unordered_map<std::string, std::size_t> index;
  core::EventList merged;
  std::string key;
  const auto add = [&](const core::Event& e, core::Timestamp piece_start, core::Duration length) {
    const core::Json& data = e.data();
    const auto& app = data["app"].get_ref<const std::string&>();
    const auto& title = data["title"].get_ref<const std::string&>();
    // The NUL between the parts keeps ("ab", "c") and ("a", "bc") in different groups.
    key.assign(app).push_back('\0');
    key += title;
    // The index stores a position in `merged`, which is exactly where the push_back below puts a
    // new group.
    const auto [it, inserted] = index.try_emplace(key, merged.size());
    if (inserted) {
      merged.push_back(
          core::make_event(piece_start, length, core::Json{{"app", app}, {"title", title}}));
    } else {
      auto& group = *merged[it->second];
      group.set_duration(group.duration() + length);
    }
  };
  intersect_sweep(a, b, add);

  // Runs once per group instead of once per window event; groups carry only app and title, so
  // rules can match on nothing else.
  baseline_categorize(merged, classes);
  // Groups of equal duration keep the order in which they first appeared.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const auto& x, const auto& y) { return x->duration() > y->duration(); });
  core::Json out = core::Json::array();
  for (const auto& e : merged) out.push_back(e->to_json_dict());
  return core::Json::array({std::move(out)});
}

}  // namespace hl::bench

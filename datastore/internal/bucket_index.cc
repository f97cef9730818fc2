#include "datastore/internal/bucket_index.h"

#include <algorithm>
#include <limits>

#include "datastore/internal/codec.h"

namespace hl::datastore::internal {
namespace {

constexpr std::int64_t LOOK_BACK = std::int64_t{24} * 3600 * 1000 * 1000;
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

std::int64_t micros(Timestamp t) { return t.time_since_epoch().count(); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > MAX - b) return MAX;
  if (b < 0 && a < MIN - b) return MIN;
  return a + b;
}

// The older layout compares an event's end as text with whole milliseconds: the end rounded to
// the nearest millisecond against the start bound cut to the millisecond.
bool ends_at_or_after_ms(std::int64_t end, std::int64_t start_bound) {
  return floor_div(saturating_add(end, 500), 1000) >= floor_div(start_bound, 1000);
}

// Room for a size plus an eighth more: growing by the usual doubling would leave a large index
// with half of its memory unused.
std::size_t with_headroom(std::size_t n) { return n + n / 8 + 1024; }

EventPtr event_of(const BucketIndex::Entry& e, core::SharedData data) {
  // By value: an entry's members are aligned to 4 only, and the constructors take references.
  const std::int64_t start = e.start;
  const std::int64_t duration = e.duration;
  const std::int64_t id = e.id;
  return std::make_shared<core::Event>(core::Event::with_shared_data(
      Timestamp{core::Duration{start}}, core::Duration{duration}, std::move(data), core::Json(id)));
}

// Reads of at least this many events hand out the data through holders of their own (below).
constexpr std::int64_t OWN_HOLDERS_FROM = 512;

// The data objects a read hands out. Every event holding the same object would otherwise count
// its holders on that object's one shared counter, which two reads on two cores (the Year view
// sends two queries at once) pass back and forth between their caches at every event; a large
// read instead makes one holder of its own per object it meets (itself holding the object), so
// its events count only on counters that no other read touches.
class ReadHolders {
 public:
  ReadHolders(const std::vector<core::SharedData>* table, bool own)
      : table_(table), own_(own ? table->size() : 0) {}

  core::SharedData operator()(std::uint32_t slot) {
    const core::SharedData& shared = (*table_)[slot];
    if (own_.empty()) return shared;
    core::SharedData& mine = own_[slot];
    if (!mine) mine = core::SharedData(shared.get(), [keep = shared](const core::Json*) {});
    return mine;
  }

 private:
  const std::vector<core::SharedData>* table_;
  std::vector<core::SharedData> own_;
};

}  // namespace

void cut_to_bounds(core::Event& event, std::optional<Timestamp> start,
                   std::optional<Timestamp> end) {
  if (start && event.timestamp() < *start) {
    const Timestamp old_end = event.end();
    event.set_timestamp(*start);
    event.set_duration(old_end - *start);
  }
  if (end && event.end() > *end) event.set_duration(*end - event.timestamp());
}

BucketIndex::BucketIndex(LastEventOrder order, RangeRead range_read)
    : order_(order), range_read_(range_read) {}

void BucketIndex::assign(const EventList& events) {
  entries_.clear();
  entries_.shrink_to_fit();
  data_.clear();
  holders_.clear();
  free_slots_.clear();
  slot_of_.clear();
  entries_.reserve(with_headroom(events.size()));
  longest_ = 0;
  for (const auto& e : events) {
    entries_.push_back({micros(e->timestamp()), e->duration().count(), e->int_id().value_or(0),
                        hold(e->share_data())});
    longest_ = std::max(longest_, e->duration().count());
  }
  std::sort(entries_.begin(), entries_.end(),
            [this](const Entry& a, const Entry& b) { return before(a, b); });
}

std::uint32_t BucketIndex::hold(core::SharedData data) {
  auto [at, fresh] = slot_of_.try_emplace(data.get(), 0);
  if (!fresh) {
    ++holders_[at->second];
    return at->second;
  }
  std::uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
    data_[slot] = std::move(data);
    holders_[slot] = 1;
  } else {
    slot = static_cast<std::uint32_t>(data_.size());
    data_.push_back(std::move(data));
    holders_.push_back(1);
  }
  at->second = slot;
  return slot;
}

void BucketIndex::release(std::uint32_t slot) {
  if (--holders_[slot] != 0) return;
  slot_of_.erase(data_[slot].get());
  data_[slot].reset();
  free_slots_.push_back(slot);
}

BucketIndex::Span BucketIndex::candidates(std::optional<Timestamp> start,
                                          std::optional<Timestamp> end) const {
  auto key_below = [this](const Entry& e, std::int64_t k) { return key(e) < k; };
  auto key_above = [this](std::int64_t k, const Entry& e) { return k < key(e); };
  const std::int64_t s = start ? micros(*start) : 0;
  auto first = entries_.begin();
  auto last = entries_.end();
  if (range_read_ == RangeRead::overlap) {
    // Ordered by end: the ends from the start bound up to the end bound plus the longest
    // duration; an event that starts at or before the end bound cannot end later.
    first = std::lower_bound(entries_.begin(), entries_.end(), s, key_below);
    if (end) {
      last = std::upper_bound(first, entries_.end(), saturating_add(micros(*end), longest_),
                              key_above);
    }
    return {first, last};
  }
  // Ordered by start: starts from 24 hours before the start bound up to the end bound.
  if (start) first = std::lower_bound(entries_.begin(), entries_.end(), s - LOOK_BACK, key_below);
  if (end) last = std::upper_bound(first, entries_.end(), micros(*end), key_above);
  return {first, last};
}

template <typename Visit>
void BucketIndex::visit_range(Span span, std::optional<Timestamp> start,
                              std::optional<Timestamp> end, Visit&& visit) const {
  const std::int64_t s = start ? micros(*start) : 0;
  const std::int64_t e = end ? micros(*end) : MAX;
  const auto [first, last] = span;
  if (range_read_ == RangeRead::overlap) {
    for (auto it = last; it != first;) {
      --it;
      if (it->start <= e && !visit(*it)) return;
    }
    return;
  }
  for (auto it = last; it != first;) {
    --it;
    const bool inside = !start || (it->start >= s && it->duration >= 0) ||
                        ends_at_or_after_ms(saturating_add(it->start, it->duration), s);
    if (inside && !visit(*it)) return;
  }
}

EventList BucketIndex::read(std::int64_t limit, std::optional<Timestamp> start,
                            std::optional<Timestamp> end) const {
  EventList out;
  if (limit == 0) return out;
  const Span span = candidates(start, end);
  const auto most = static_cast<std::int64_t>(span.second - span.first);
  out.reserve(static_cast<std::size_t>(limit < 0 ? most : std::min(limit, most)));
  const bool cut = range_read_ == RangeRead::look_back_cut;
  ReadHolders data(&data_, most >= OWN_HOLDERS_FROM && (limit < 0 || limit >= OWN_HOLDERS_FROM));
  visit_range(span, start, end, [&](const Entry& e) {
    out.push_back(event_of(e, data(e.data)));
    if (cut) cut_to_bounds(*out.back(), start, end);
    return limit < 0 || static_cast<std::int64_t>(out.size()) < limit;
  });
  return out;
}

std::int64_t BucketIndex::count(std::optional<Timestamp> start,
                                std::optional<Timestamp> end) const {
  if (!start && !end) return static_cast<std::int64_t>(entries_.size());
  std::int64_t n = 0;
  visit_range(candidates(start, end), start, end, [&](const Entry&) {
    ++n;
    return true;
  });
  return n;
}

void BucketIndex::insert_sorted(Entry entry) {
  longest_ = std::max(longest_, std::int64_t{entry.duration});
  auto at = std::upper_bound(entries_.begin(), entries_.end(), entry,
                             [this](const Entry& a, const Entry& b) { return before(a, b); });
  if (entries_.size() == entries_.capacity()) {
    const auto offset = at - entries_.begin();
    entries_.reserve(with_headroom(entries_.size()));
    at = entries_.begin() + offset;
  }
  entries_.insert(at, entry);
}

BucketIndex::Entry BucketIndex::entry_of(const core::Event& event, std::int64_t id) {
  return {micros(event.timestamp()), event.duration().count(), id,
          hold(parse_event_data(core::dump_spaced(event.data())))};
}

void BucketIndex::add(const core::Event& event, std::int64_t id) {
  insert_sorted(entry_of(event, id));
}

std::vector<BucketIndex::Entry>::const_iterator BucketIndex::find(std::int64_t id) const {
  // Writes mostly touch recent events, which sit at the end.
  auto it =
      std::find_if(entries_.rbegin(), entries_.rend(), [id](const Entry& e) { return e.id == id; });
  return it == entries_.rend() ? entries_.end() : std::prev(it.base());
}

bool BucketIndex::update(std::int64_t id, const core::Event& event) {
  auto it = find(id);
  if (it == entries_.end()) return false;
  // The new data first: an update that keeps the data keeps its slot.
  const Entry updated = entry_of(event, id);
  release(it->data);
  entries_.erase(it);
  insert_sorted(updated);
  return true;
}

std::optional<std::int64_t> BucketIndex::last_id() const {
  if (entries_.empty()) return std::nullopt;
  return std::int64_t{entries_.back().id};
}

bool BucketIndex::erase(std::int64_t id) {
  auto it = find(id);
  if (it == entries_.end()) return false;
  release(it->data);
  entries_.erase(it);
  return true;
}

}  // namespace hl::datastore::internal

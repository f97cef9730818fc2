// A map from object addresses to values, for the lookups the transforms make once per event
// ("what did this shared data object give"): open addressing in one array, so that a lookup
// costs a multiplication and usually one probe, not a node-based table's division and pointer
// chase. Private to the transform library.
//
//   AddressMap<std::size_t> group_of;
//   if (std::size_t* g = group_of.find(&data)) ...; else group_of.insert(&data, groups.size());
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace hl::transform::internal {

template <typename Value>
class AddressMap {
 public:
  // The value held for `key`, or null. The pointer is valid until the next insert.
  [[nodiscard]] Value* find(const void* key) {
    if (size_ == 0) return nullptr;
    for (std::size_t i = slot_of(key);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.key == key) return &slot.value;
      if (slot.key == nullptr) return nullptr;
    }
  }

  // Holds `value` for `key`, which is not null and not held yet. The reference is valid until
  // the next insert.
  Value& insert(const void* key, Value value) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    std::size_t i = slot_of(key);
    while (slots_[i].key != nullptr) i = (i + 1) & mask_;
    slots_[i].key = key;
    slots_[i].value = std::move(value);
    ++size_;
    return slots_[i].value;
  }

 private:
  struct Slot {
    const void* key = nullptr;
    Value value{};
  };

  // Fibonacci hashing: the top bits of the address times 2^64 / golden ratio.
  [[nodiscard]] std::size_t slot_of(const void* key) const {
    const auto hash =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(hash >> shift_);
  }

  void grow() {
    const std::size_t capacity = slots_.empty() ? 16 : 2 * slots_.size();
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
    size_ = 0;
    for (Slot& slot : old) {
      if (slot.key != nullptr) insert(slot.key, std::move(slot.value));
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::size_t size_ = 0;
};

}  // namespace hl::transform::internal

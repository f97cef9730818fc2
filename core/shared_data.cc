#include "core/shared_data.h"

#include "core/json_parse.h"

namespace hl::core {

DataInterner::DataInterner(std::size_t capacity_bytes) : capacity_bytes_(capacity_bytes) {}

SharedData DataInterner::intern(std::string_view text) {
  if (text.size() > MAX_TEXT_BYTES) return std::make_shared<const Json>(parse_json(text));
  {
    std::scoped_lock lock(table_mutex_);
    if (const auto it = table_.find(text); it != table_.end()) return it->second;
  }
  // Parsed outside the lock; a text parsed by two threads at once is kept once.
  auto parsed = std::make_shared<const Json>(parse_json(text));
  std::scoped_lock lock(table_mutex_);
  if (bytes_ + text.size() > capacity_bytes_) {
    table_.clear();
    bytes_ = 0;
  }
  const auto [it, inserted] = table_.try_emplace(std::string(text), std::move(parsed));
  if (inserted) bytes_ += text.size();
  return it->second;
}

std::size_t DataInterner::size() const {
  std::scoped_lock lock(table_mutex_);
  return table_.size();
}

std::size_t DataInterner::bytes() const {
  std::scoped_lock lock(table_mutex_);
  return bytes_;
}

DataInterner& process_data_interner() {
  static auto* table = new DataInterner();  // outlives every storage, also at exit
  return *table;
}

}  // namespace hl::core

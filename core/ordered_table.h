// A map that keeps its keys in insertion order, shaped like std::unordered_map so that the TOML
// reader can use it as its table type: tables of a configuration document then list their keys
// in document order. Lookups are linear; configuration tables hold a handful of keys.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hl::core {

template <typename Key, typename Value, typename... Unused>
class OrderedTable {
 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using size_type = std::size_t;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedTable() = default;
  OrderedTable(std::initializer_list<value_type> items) {
    for (const auto& item : items) insert(item);
  }
  template <typename It>
  OrderedTable(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  [[nodiscard]] iterator begin() { return items_.begin(); }
  [[nodiscard]] iterator end() { return items_.end(); }
  [[nodiscard]] const_iterator begin() const { return items_.begin(); }
  [[nodiscard]] const_iterator end() const { return items_.end(); }
  [[nodiscard]] const_iterator cbegin() const { return items_.begin(); }
  [[nodiscard]] const_iterator cend() const { return items_.end(); }
  [[nodiscard]] size_type size() const { return items_.size(); }
  [[nodiscard]] bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(size_type n) { items_.reserve(n); }

  [[nodiscard]] iterator find(const Key& key) {
    return std::find_if(items_.begin(), items_.end(),
                        [&](const value_type& item) { return item.first == key; });
  }
  [[nodiscard]] const_iterator find(const Key& key) const {
    return std::find_if(items_.begin(), items_.end(),
                        [&](const value_type& item) { return item.first == key; });
  }
  [[nodiscard]] size_type count(const Key& key) const { return find(key) == end() ? 0 : 1; }
  [[nodiscard]] bool contains(const Key& key) const { return find(key) != end(); }

  [[nodiscard]] Value& at(const Key& key) {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }
  [[nodiscard]] const Value& at(const Key& key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }
  // Inserts a default value at the end when the key is missing.
  Value& operator[](const Key& key) {
    auto it = find(key);
    if (it != end()) return it->second;
    items_.emplace_back(key, Value{});
    return items_.back().second;
  }

  // Like std::unordered_map: an existing key keeps its value and the call reports false.
  std::pair<iterator, bool> insert(value_type item) {
    auto it = find(item.first);
    if (it != end()) return {it, false};
    items_.push_back(std::move(item));
    return {std::prev(items_.end()), true};
  }
  template <typename... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    return insert(value_type(std::forward<Args>(args)...));
  }
  size_type erase(const Key& key) {
    auto it = find(key);
    if (it == end()) return 0;
    items_.erase(it);
    return 1;
  }
  iterator erase(const_iterator pos) { return items_.erase(pos); }

  // Equal when both hold the same keys with equal values, in any order.
  friend bool operator==(const OrderedTable& a, const OrderedTable& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(), [&](const value_type& item) {
      auto it = b.find(item.first);
      return it != b.end() && it->second == item.second;
    });
  }

 private:
  std::vector<value_type> items_;
};

}  // namespace hl::core

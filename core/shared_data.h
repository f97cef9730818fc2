// Event data parsed once: an interning table that turns a data text into one parsed, immutable
// data object shared by every event whose stored text is the same. Reading a stored event then
// costs a hash lookup instead of a JSON parse, and a year of events holds a few thousand data
// objects instead of millions.
//
//   DataInterner& table = process_data_interner();
//   SharedData a = table.intern(R"({"app": "Code"})");
//   SharedData b = table.intern(R"({"app": "Code"})");   // a.get() == b.get()
//
// The objects are never changed (Event copies its data before changing it), so any number of
// threads may read them at once.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.h"

namespace hl::core {

using SharedData = std::shared_ptr<const Json>;

class DataInterner {
 public:
  // Texts longer than this are parsed on each call and not kept.
  static constexpr std::size_t MAX_TEXT_BYTES = 4096;
  // The table forgets everything once its texts reach this many bytes (the data objects live on
  // in the events that hold them). A year of generated activity holds about 0.5 MiB of distinct
  // texts.
  static constexpr std::size_t DEFAULT_CAPACITY_BYTES = 16 * 1024 * 1024;

  explicit DataInterner(std::size_t capacity_bytes = DEFAULT_CAPACITY_BYTES);

  // The parsed JSON value of `text`: the object already held for the same text, or a newly
  // parsed one (kept for later calls while there is room). Equal texts give equal values, so
  // sharing never changes what a reader sees. Throws nlohmann's parse_error for text that is not
  // JSON (nothing is kept then). Thread-safe.
  [[nodiscard]] SharedData intern(std::string_view text);

  // How many texts are held, and their bytes. Thread-safe.
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] std::size_t bytes() const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  const std::size_t capacity_bytes_;
  mutable std::mutex table_mutex_;
  std::unordered_map<std::string, SharedData, TextHash, std::equal_to<>> table_;
  std::size_t bytes_ = 0;
};

// The table that the storages share: one per process, created on first use.
[[nodiscard]] DataInterner& process_data_interner();

}  // namespace hl::core

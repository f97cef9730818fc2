#include "core/json_parse.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hl::core {
namespace {

// Objects with more members than this find an earlier key through a hash index; smaller ones
// compare the keys one by one, which is faster for the few members that event data holds.
constexpr std::size_t LINEAR_KEY_SEARCH = 16;

// nlohmann's DOM builder with one change: a member is appended to its object after a lookup in
// a hash index of the object's keys, instead of through ordered_map::operator[], which compares
// the key with every member before it (quadratic in the number of members). A repeated key
// keeps its first place and takes the last value, as operator[] does.
class LinearDomBuilder {
 public:
  explicit LinearDomBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(std::move(v)); }

  bool start_object(std::size_t) {
    open(put_value(Json(Json::value_t::object)));
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    open(put_value(Json(Json::value_t::array)));
    return true;
  }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    Frame& frame = frames_.back();
    Json::object_t::Container& members = *frame.value->get_ptr<Json::object_t*>();
    if (Json* existing = find(frame, members, name)) {
      member_ = existing;
      return true;
    }
    if (frame.index) frame.index->emplace(name, members.size());
    members.emplace_back(std::move(name), nullptr);  // the vector's own, no search
    member_ = &members.back().second;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  struct Frame {
    Json* value;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;  // objects only
  };

  static Json* find(Frame& frame, Json::object_t::Container& members, const std::string& name) {
    if (!frame.index && members.size() < LINEAR_KEY_SEARCH) {
      for (auto& [key, value] : members) {
        if (key == name) return &value;
      }
      return nullptr;
    }
    if (!frame.index) {
      frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      frame.index->reserve(members.size() * 2);
      for (std::size_t i = 0; i < members.size(); ++i) frame.index->emplace(members[i].first, i);
    }
    const auto it = frame.index->find(name);
    return it == frame.index->end() ? nullptr : &members[it->second].second;
  }

  template <typename Value>
  bool put(Value&& v) {
    put_value(Json(std::forward<Value>(v)));
    return true;
  }

  // Places `value` where the document has reached: the root, the end of the open array, or the
  // member whose key came last.
  Json* put_value(Json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *frames_.back().value;
    if (top.is_array()) {
      auto& elements = *top.get_ptr<Json::array_t*>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  void open(Json* value) { frames_.push_back({value, nullptr}); }
  bool close() {
    frames_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Frame> frames_;
  Json* member_ = nullptr;
};

}  // namespace

Json parse_json(std::string_view text) {
  Json result;
  LinearDomBuilder builder(result);
  Json::sax_parse(text.begin(), text.end(), &builder);
  return result;
}

}  // namespace hl::core

/*
 * Converts a bucket's metadata record to and from its JSON object. Writing puts the same seven
 * members in one of two orders; reading looks members up by name, so order does not matter there.
 * Reading checks the id first, because the later error messages quote it, then the other required
 * texts, and last the optional members.
 */
#include "core/bucket_record.h"

#include "core/errors.h"

namespace hl::core {
namespace {

// The member names of the JSON form.
constexpr const char* ID = "id";
constexpr const char* NAME = "name";
constexpr const char* TYPE = "type";
constexpr const char* CLIENT = "client";
constexpr const char* HOSTNAME = "hostname";
constexpr const char* CREATED = "created";
constexpr const char* DATA = "data";

// Tells a missing member (ValueError) from one of the wrong kind (TypeError); a null counts as the
// wrong kind.
std::string text_member(const Json& object, const std::string& bucket_id, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) {
    throw ValueError("Bucket '" + bucket_id + "' lacks the member '" + key + "'");
  }
  if (!it->is_string()) {
    throw TypeError("Bucket '" + bucket_id + "': '" + key + "' must be text, not " +
                    kind_name(*it));
  }
  return it->get<std::string>();
}

}  // namespace

Json BucketRecord::to_json(RecordLayout layout) const {
  // A record without a name still gets the key, holding null, which from_json reads back as no
  // name.
  const Json name_value = name ? Json(*name) : Json(nullptr);
  Json out = Json::object();
  out[ID] = id;
  // Key order follows the order of these assignments. This test and the later one exclude each
  // other, so "created" is written once.
  if (layout == RecordLayout::created_first) out[CREATED] = created;
  out[NAME] = name_value;
  out[TYPE] = type;
  out[CLIENT] = client;
  out[HOSTNAME] = hostname;
  if (layout == RecordLayout::as_created) out[CREATED] = created;
  out[DATA] = data;
  return out;
}

BucketRecord BucketRecord::from_json(const Json& object, RecordMembers members) {
  if (!object.is_object()) {
    throw TypeError("A bucket record must be a JSON object, not " + kind_name(object));
  }
  auto id = object.find(ID);
  if (id == object.end()) throw ValueError("A bucket record lacks the member 'id'");
  if (!id->is_string()) {
    throw TypeError("A bucket record's 'id' must be text, not " + kind_name(*id));
  }
  BucketRecord out;
  out.id = id->get<std::string>();
  // The first failing member ends the read: an object lacking both "client" and "created" is
  // reported for "client".
  out.type = text_member(object, out.id, TYPE);
  out.client = text_member(object, out.id, CLIENT);
  out.hostname = text_member(object, out.id, HOSTNAME);
  out.created = text_member(object, out.id, CREATED);
  // Returning here also means that a "name" or "data" of the wrong kind goes unnoticed in this
  // mode.
  if (members == RecordMembers::without_extras) return out;

  if (auto name = object.find(NAME); name != object.end() && !name->is_null()) {
    if (!name->is_string()) {
      throw TypeError("Bucket '" + out.id + "': 'name' must be text or null, not " +
                      kind_name(*name));
    }
    out.name = name->get<std::string>();
  }
  if (auto data = object.find(DATA); data != object.end() && !data->is_null()) {
    if (!data->is_object()) {
      throw TypeError("Bucket '" + out.id + "': 'data' must be a JSON object, not " +
                      kind_name(*data));
    }
    out.data = *data;
  }
  return out;
}

DateTime BucketRecord::created_time() const { return parse_iso8601(created); }

}  // namespace hl::core

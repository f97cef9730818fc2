// Helpers shared by the end-to-end tests: JSON in and out of the real server.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/json.h"
#include "tests/testing/server_fixture.h"

namespace hl::e2e {

using core::Json;

// The answer's body as JSON (a failed test and null when it is not JSON).
inline Json body_json(const httplib::Result& res) {
  if (!res) {
    ADD_FAILURE() << "no answer: " << httplib::to_string(res.error());
    return nullptr;
  }
  try {
    return Json::parse(res->body);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not JSON: " << res->body;
    return nullptr;
  }
}

inline httplib::Result post_json(httplib::Client& c, const std::string& path, const Json& body) {
  return c.Post(path.c_str(), body.dump(), "application/json");
}

inline httplib::Result put_json(httplib::Client& c, const std::string& path, const Json& body) {
  return c.Put(path.c_str(), body.dump(), "application/json");
}

// Creates a bucket through the API and checks that it answered 200.
inline void create_bucket(httplib::Client& c, const std::string& id,
                          const std::string& type = "currentwindow") {
  auto res = post_json(c, "/api/0/buckets/" + id,
                       {{"type", type}, {"client", "e2e"}, {"hostname", "host1"}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
}

// The export of every bucket, the reference for "nothing changed".
inline Json export_all(httplib::Client& c) {
  auto res = c.Get("/api/0/export");
  EXPECT_TRUE(res && res->status == 200);
  return body_json(res);
}

// The storage methods that persist to disk, and all of them.
inline const std::vector<std::string>& persistent_storages() {
  static const std::vector<std::string> ids = {"sqlite", "orm"};
  return ids;
}
inline const std::vector<std::string>& all_storages() {
  static const std::vector<std::string> ids = {"memory", "sqlite", "orm"};
  return ids;
}

}  // namespace hl::e2e

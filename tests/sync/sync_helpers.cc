/*
 * Runs a server process on a configuration written once, talks to it over HTTP, and flattens what
 * it answers into a map that can be compared between servers. The home and the shared folder
 * outlive the process, so stop() followed by start() brings up a server on the same data. The
 * client exists only between those two calls, and requests need it.
 */
#include "tests/sync/sync_helpers.h"

#include <thread>

#include <gtest/gtest.h>

namespace hl::sync_e2e {

SyncedServer::SyncedServer(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  home_.write_config("[server-testing]\nstorage = \"sqlite\"\nsync_interval = 1\nsync_folder = \"" +
                     folder_.string() + "\"\n");
  start();
}

void SyncedServer::start() {
  process_ = std::make_unique<testing::ServerProcess>(home_);
  client_ = process_->client();
  device_ = get("/api/0/info")["device_id"].get<std::string>();
}

int SyncedServer::stop(int signal) {
  // From here until the next start() the client is null, so client() and the request methods must
  // not be used.
  client_.reset();
  const int code = process_->stop(signal);
  process_.reset();
  return code;
}

Json SyncedServer::get(const std::string& path) {
  auto res = client_->Get(path.c_str());
  if (!res || res->status != 200) {
    // The failure is recorded without ending the test, and the caller goes on with a null value.
    ADD_FAILURE() << "GET " << path << ": " << (res ? res->body : httplib::to_string(res.error()));
    return nullptr;
  }
  return Json::parse(res->body);
}

Json SyncedServer::status() { return get("/api/0/sync"); }

std::pair<int, std::string> SyncedServer::post(const std::string& path, const Json& body) {
  auto res = client_->Post(path.c_str(), body.dump(), "application/json");
  // -1 marks a request that got no HTTP answer; the text is then the transport error.
  if (!res) return {-1, httplib::to_string(res.error())};
  return {res->status, res->body};
}

std::pair<int, std::string> SyncedServer::del(const std::string& path) {
  auto res = client_->Delete(path.c_str());
  if (!res) return {-1, httplib::to_string(res.error())};
  return {res->status, res->body};
}

DeviceView view_of(SyncedServer& server) {
  DeviceView view;
  const Json status = server.status();
  std::map<std::string, std::pair<std::string, std::string>> owner_of;  // local id -> owner
  for (const auto& d : status["devices"]) {
    for (const auto& b : d["buckets"]) {
      owner_of[b["id"].get<std::string>()] = {d["device_id"].get<std::string>(),
                                              b["owner_id"].get<std::string>()};
    }
  }
  const Json listing = server.get("/api/0/buckets/");
  for (const auto& [id, entry] : listing.items()) {
    // A bucket that no device in the status lists counts as this server's own, under its own id.
    auto owner = owner_of.contains(id) ? owner_of[id] : std::make_pair(server.device(), id);
    Json record = server.get("/api/0/buckets/" + id);
    // The local id can differ from the owner's id, so it would make equal buckets compare unequal.
    record.erase("id");
    Json events = server.get("/api/0/buckets/" + id + "/events");
    view[owner] =
        record.dump() + "\nlast_updated " + entry.value("last_updated", "-") + "\n" + events.dump();
  }
  return view;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last check, for a condition that came true during the final sleep.
  return done();
}

}  // namespace hl::sync_e2e

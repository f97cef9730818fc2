// A heartbeat on its way to the server: the bucket it goes to, the event and the pulse time that
// the server merges it with.
#pragma once

#include <string>

#include "core/models.h"

namespace hl::watch {

struct Heartbeat {
  std::string bucket;
  core::Event event;
  core::Duration pulsetime{0};
};

// What a bucket is created with when it is missing.
struct BucketSpec {
  std::string id;
  std::string type;
  std::string client;
  std::string hostname;
};

}  // namespace hl::watch

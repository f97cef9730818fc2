// Error types shared by every module. Each module may derive its own from these; messages are
// fixed English sentences that reach users unchanged (over HTTP as the `message` member).
#pragma once

#include <stdexcept>

namespace hl::core {

// An operation was handed a value of a kind it cannot work on (a duration given as text, a
// query function called with the wrong number of arguments). The query evaluator turns it into
// an interpretation error.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value of the right kind that cannot be used: unparseable timestamp text, out-of-range time,
// an unexpected key in an event object.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Something looked up by name or id does not exist (a bucket, an event).
class NotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation that a storage method does not provide.
class NotImplementedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace hl::core

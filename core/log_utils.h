// Small utilities around logging: a once-only warning for deprecated operations and a wrapper
// that runs an operation again after it fails. The server uses neither; they are for programs
// built on core that run unattended (a watcher's poll loop, say) and for marking an operation
// that is on its way out.
//
//   const auto old_read = hl::core::deprecated("old_read", [](int x) { return x * 2; });
//   old_read(1);  // writes the deprecation warning on standard error, returns 2
//   old_read(2);  // returns 4, no warning
//
//   auto watch = hl::core::restart_on_exception([] { poll_forever(); }, "poll_forever");
//   watch();  // never returns, unless an error of another kind escapes
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/log.h"

namespace hl::core {

// The once-only warning of one deprecated operation. The first warn() writes
// "DeprecationWarning: Call to deprecated function <name>, this warning will only show once per
// function." as a line on standard error (not through the loggers, so not into the log file);
// later calls write nothing. Thread-safe.
class DeprecationWarning {
 public:
  explicit DeprecationWarning(std::string name) : name_(std::move(name)) {}
  void warn();

 private:
  const std::string name_;
  std::once_flag once_;
};

// Wraps `operation` so that its first call writes the deprecation warning for `name`; every call
// then runs `operation` unchanged with the same arguments and returns its result. Copies of the
// wrapper share one once-only flag.
template <typename F>
[[nodiscard]] auto deprecated(std::string name, F operation) {
  auto warning = std::make_shared<DeprecationWarning>(std::move(name));
  return [warning, operation = std::move(operation)](auto&&... args) -> decltype(auto) {
    warning->warn();
    return operation(std::forward<decltype(args)>(args)...);
  };
}

// The default kind of error for restart_on_exception: any error at all.
struct AnyError {};

namespace internal {
void log_restart(const std::string& name, const std::string& message);
}  // namespace internal

// Returns an operation that runs `operation` with its arguments for ever: when it returns, it
// runs again at once; when it throws an error of kind `Error` (any error by default), the root
// logger records at ERROR "<name> crashed due to exception, restarting." and then the error's
// message, and after `delay` it runs again. Errors of other kinds end the loop and reach the
// caller. The returned operation never returns normally.
template <typename Error = AnyError, typename F>
[[nodiscard]] auto restart_on_exception(
    F operation, std::string name, std::chrono::duration<double> delay = std::chrono::seconds(1)) {
  return [operation = std::move(operation), name = std::move(name), delay](auto&&... args) mutable {
    for (;;) {
      std::string message;
      if constexpr (std::is_same_v<Error, AnyError>) {
        try {
          operation(args...);
          continue;
        } catch (const std::exception& e) {
          message = e.what();
        } catch (...) {
          message = "unknown exception";
        }
      } else {
        try {
          operation(args...);
          continue;
        } catch (const Error& e) {
          message = e.what();
        }
      }
      internal::log_restart(name, message);
      std::this_thread::sleep_for(delay);
    }
  };
}

}  // namespace hl::core

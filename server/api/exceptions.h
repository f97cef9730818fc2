// The server's error types. Each is built from a type word (what kind of failure, kept on the
// error as `type()`) and a message (the error's description, `what()`); the HTTP layer answers
// with `status()` and the body {"message": <message>}. The type word is not sent.
//
//   throw NotFound("NoSuchBucket", "There's no bucket named " + bucket_id);
//
// Other errors that reach the HTTP layer (storage, parser, file system) are answered with 500.
#pragma once

#include <stdexcept>
#include <string>

namespace hl::server {

// The common base: a type word, a message and the HTTP status that answers it.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string type, const std::string& message);

  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] const std::string& type() const { return type_; }
  [[nodiscard]] std::string message() const { return what(); }

 private:
  int status_;
  std::string type_;
};

// 400: the request lacks something or carries something unusable.
class BadRequest : public HttpError {
 public:
  static constexpr int STATUS = 400;
  BadRequest(std::string type, const std::string& message);
};

// 404: the named bucket (or other thing) does not exist.
class NotFound : public HttpError {
 public:
  static constexpr int STATUS = 404;
  NotFound(std::string type, const std::string& message);
};

// 401: the operation is not permitted as asked (for example deleting a bucket without force).
class Unauthorized : public HttpError {
 public:
  static constexpr int STATUS = 401;
  Unauthorized(std::string type, const std::string& message);
};

}  // namespace hl::server

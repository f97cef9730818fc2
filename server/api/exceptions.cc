/*
 * Builds the server's errors: the message goes down to std::runtime_error, which keeps it for
 * what(), and each subclass hands up its own STATUS, so a throw names just type word and message.
 */
#include "server/api/exceptions.h"

#include <utility>

namespace hl::server {

HttpError::HttpError(int status, std::string type, const std::string& message)
    : std::runtime_error(message), status_(status), type_(std::move(type)) {}

BadRequest::BadRequest(std::string type, const std::string& message)
    : HttpError(STATUS, std::move(type), message) {}

NotFound::NotFound(std::string type, const std::string& message)
    : HttpError(STATUS, std::move(type), message) {}

Unauthorized::Unauthorized(std::string type, const std::string& message)
    : HttpError(STATUS, std::move(type), message) {}

}  // namespace hl::server

// Reading what a REST request carries: query parameters as integers, numbers and timestamps, and
// members of a JSON body. A value that cannot be read throws core::ValueError with a message
// naming the parameter or member, which the REST group answers with 500 and that message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/time.h"
#include "server/rest/router.h"

namespace hl::server {

// The query parameter as a decimal integer, or `fallback` when absent.
[[nodiscard]] std::int64_t int_query(const RestRequest& req, const std::string& name,
                                     std::int64_t fallback);
// The query parameter as a finite decimal number, or nothing when absent.
[[nodiscard]] std::optional<double> number_query(const RestRequest& req, const std::string& name);
// The query parameter as a number of seconds (finite, with a fraction) read as a duration cut to
// the microsecond, or nothing when absent. Throws core::ValueError naming the parameter for text
// that is not such a number or a duration out of range.
[[nodiscard]] std::optional<core::Duration> duration_query(const RestRequest& req,
                                                           const std::string& name);
// The query parameter as an ISO 8601 point in time (UTC), or nothing when absent.
[[nodiscard]] std::optional<core::Timestamp> time_query(const RestRequest& req,
                                                        const std::string& name);

// Throws core::ValueError unless `body` is a JSON object.
void require_object(const core::Json& body);
// The body's member `name`, which must be text. Throws core::ValueError when the body is not an
// object, lacks the member or the member is not text.
[[nodiscard]] std::string required_text(const core::Json& body, const std::string& name);
// The member as text, or nothing when it is absent or null. Throws core::ValueError for a value
// of another kind.
[[nodiscard]] std::optional<std::string> optional_text(const core::Json& body,
                                                       const std::string& name);

// The Content-Disposition value offering a download named `filename`: "attachment;
// filename=<name>" for names made of letters, digits and ".-_+", else a quoted ASCII stand-in
// plus the exact name in RFC 5987 form (filename*=UTF-8''...).
[[nodiscard]] std::string attachment(const std::string& filename);

}  // namespace hl::server

// The wait a reply's "Retry-After" field asks for (a 429 or 503 reply): whole seconds ("120"),
// or an HTTP date in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday,
// 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"), counted from `now`; a date already
// past asks for no wait. None when the field is missing or reads as neither.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "cloud/core/HTTPResponse.h"

namespace quiven {

std::optional<std::chrono::seconds> retryAfter(std::string_view field, std::chrono::system_clock::time_point now);
std::optional<std::chrono::seconds> retryAfter(const HTTPResponse& response, std::chrono::system_clock::time_point now);

}  // namespace quiven

// What the request log keeps of a request when it must not keep secrets: query values and body
// members that carry passwords, tokens or secrets, every value of a form body, the credentials
// of "Authorization", the token in an activation path, the signature of an upload part's URL,
// and upload parts and bodies that are not JSON or a form as their length.
#pragma once

#include "sim/cloud/Request.h"

#include <nlohmann/json.hpp>

#include <string>

namespace sim::cloud {

inline constexpr const char* kRedacted = "<redacted>";

std::string redactTarget(const std::string& target);
std::string redactHeader(const std::string& lowerName, const std::string& value);
std::string redactBody(const Request& request);

}  // namespace sim::cloud

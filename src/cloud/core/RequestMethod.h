// The HTTP method of an endpoint; its text is what goes out as the request's method.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

// `delete_` because delete is a keyword.
enum class RequestMethod { post, get, put, patch, delete_ };

// "POST", "GET", "PUT", "PATCH", "DELETE".
std::string_view rawValue(RequestMethod method);
// The method whose text is exactly this one ("patch" is none).
std::optional<RequestMethod> requestMethodFromRawValue(std::string_view text);

}  // namespace quiven

// Everything an awaitable cloud call can fail with: the transport's URL error, the package's own
// error, a case of the call's error enumeration `E` (the service named it), and from the mock
// client a platform error or the decoding error of its canned file.
#pragma once

#include <variant>

#include "cloud/api/PlatformError.h"
#include "cloud/api/URLError.h"
#include "cloud/core/CloudAPIError.h"
#include "json/Json.h"

namespace quiven {

template <class E>
using CloudFailure = std::variant<URLError, CloudAPIError, E, PlatformError, json::DecodeError>;

}  // namespace quiven

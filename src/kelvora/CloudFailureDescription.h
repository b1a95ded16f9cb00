// The default text form of a failed cloud call, for log lines and error details: the kind of
// failure and its own description. Never carries a token, address or body. Named apart from the
// cloud API's `cloudFailureText`, whose form differs: two templates of one name and signature in
// one program would leave one of the two bodies serving both.
#pragma once

#include "cloud/api/CloudFailure.h"

#include <string>
#include <type_traits>
#include <variant>

namespace quiven {

template <class E>
std::string cloudFailureDescription(const CloudFailure<E>& failure)
{
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, URLError>)
                return e.code == URLError::Code::badURL ? "URLError(badURL)" : "URLError(unknown)";
            else if constexpr (std::is_same_v<T, PlatformError>)
                return "PlatformError(" + e.domain + ", " + std::to_string(e.code) + ")";
            else if constexpr (std::is_same_v<T, json::DecodeError>)
                return "DecodeError(" + e.describe() + ")";
            else
                return std::string(e.code()) + ": " + e.localizedDescription();
        },
        failure);
}

}  // namespace quiven

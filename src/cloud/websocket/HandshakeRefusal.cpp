/*
 * Finds the HTTP status in a socket's error text and maps it to the error the caller gets; error
 * is meant for a number that status has found.
 */
#include "cloud/websocket/HandshakeRefusal.h"

#include <fmt/format.h>

#include <charconv>

namespace quiven {

std::optional<int> HandshakeRefusal::status(std::string_view errorText)
{
    static constexpr std::string_view kMarker = "http status code: ";
    const size_t at = errorText.find(kMarker);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = errorText.substr(at + kMarker.size());
    int status = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
    // from_chars stops at the first character that is not a digit: "401 (Unauthorized)." gives 401
    // with end three characters on. "99" and "1000" fail on length, and "-12", also three
    // characters, fails on being below 100.
    if (ec != std::errc() || end - digits.data() != 3 || status < 100)
        return std::nullopt;
    return status;
}

CloudAPIError HandshakeRefusal::error(int status, const std::string& address)
{
    if (status == 401)
        return CloudAPIError::unauthorized(
            fmt::format("Unauthorized {} from {}. Possible expired or invalid token.", status, address));
    if (status >= 500 && status <= 599)
        return CloudAPIError::noResponse(
            fmt::format("HTTP {} Server error during websocket connect to {}", status, address));
    return CloudAPIError::unknownAPIError(fmt::format("HTTP {} during websocket connect to {}", status, address));
}

}  // namespace quiven

// A handshake the server refused with an HTTP status. Qt 6.4's QWebSocket tells the status only
// inside its error text ("... Unhandled http status code: 401 (Unauthorized)."), so this is the
// one place that reads it; the client's tests pin the text's form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/core/CloudAPIError.h"

namespace quiven {

struct HandshakeRefusal {
    // The status that the socket's error text names; none when the handshake got no HTTP reply.
    static std::optional<int> status(std::string_view errorText);
    // The error of a refused handshake, `address` the absolute address of the opening request:
    // 401 unauthorized, 500 to 599 noResponse, any other unknownAPIError.
    static CloudAPIError error(int status, const std::string& address);
};

}  // namespace quiven

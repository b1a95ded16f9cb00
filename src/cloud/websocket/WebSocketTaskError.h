// The channel's own failure: the socket's error, a handshake that did not finish, or a channel
// that is closed. `closeCode` is the code of a close, when the channel was closed with one.
#pragma once

#include <optional>
#include <string>

namespace quiven {

struct WebSocketTaskError {
    std::string description;
    std::optional<int> closeCode;

    bool operator==(const WebSocketTaskError&) const = default;
};

}  // namespace quiven

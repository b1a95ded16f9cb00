// One WebSocket channel of the cloud API. Scheme, host and port follow the API base address of
// the environment stored last: "ws" for a plain http base, "wss" for every other.
#pragma once

#include <optional>
#include <string>

#include "cloud/api/Endpoint.h"

namespace quiven {

class WebSocketEndpoint {
public:
    using Fields = Endpoint::Fields;

    virtual ~WebSocketEndpoint() = default;

    virtual std::string scheme() const;
    virtual std::string host() const;
    virtual std::optional<int> port() const;
    virtual std::string path() const = 0;
    // "Scheme: wss Host: h Path: /p"
    virtual std::string description() const;
    // The opening request's fields; the client adds "Authorization".
    virtual std::optional<Fields> header() const = 0;
    virtual std::optional<Fields> queryParameters() const = 0;
};

}  // namespace quiven

// One HTTP/1.1 exchange on a connection of its own whose request line carries the address's path
// and query exactly as built. The network access manager writes every address through QUrl,
// which turns "%2D", "%2E", "%5F" and "%7E" back into "-", ".", "_" and "~"; a request whose
// bytes must stay as built (the sign-in service's queries) goes this way instead. One request
// per connection ("Connection: close"), no proxy, TLS with the trust given and the peer's name
// checked against the address's host; redirects as the request allows (platform/network).
//
// Runs on the calling thread, which needs a Qt event loop.
#pragma once

#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/core/HTTPRequest.h"
#include "cloud/core/HTTPResponse.h"
#include "cloud/core/TransportError.h"

namespace quiven::verbatim {

struct Handlers {
    // The answer's body bytes as they arrive (never those of a followed redirect).
    std::function<void(std::string_view)> body;
    // Once: the answer's head, or the reason there is none (or the answer was cut short).
    std::function<void(std::optional<HTTPResponse>, std::optional<TransportError>)> finished;
};

// True when the network access manager would send the address differently from these bytes.
bool needed(const std::string& url);

// Starts the exchange; `timeout` is how long it waits for the next bytes before it fails.
void send(HTTPRequest request, const QSslConfiguration& tls, std::chrono::milliseconds timeout, Handlers handlers);

}  // namespace quiven::verbatim

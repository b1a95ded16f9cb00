/*
 * Builds the HTTP server, then the front on the loopback port, and binds the two once the front
 * listens.
 */
#include "sim/cloud/HttpListener.h"

#include "sim/cloud/FrontServer.h"

#include <QHostAddress>

namespace sim::cloud {

// The gate gets the member log_, since the parameter has been moved from; log_ must stay declared
// before gate_.
HttpListener::HttpListener(Listener kind, int64_t maxBody, TokenService& tokens, Switches& switches, Log log)
    : kind_(kind), maxBody_(maxBody), switches_(switches), log_(std::move(log)), router_(&tokens), gate_(switches, log_)
{
}

std::expected<uint16_t, std::string> HttpListener::listen(uint16_t port, FrontServer::Tls tls)
{
    http_ = std::make_unique<HttpFrontend>(kind_, maxBody_, router_, switches_, log_);
    auto* front = new FrontServer(kind_, maxBody_, std::move(tls), gate_, log_);
    if (!front->listen(QHostAddress::LocalHost, port)) {
        std::string why = front->errorString().toStdString();
        // Until bind hands it over, the front has no other owner.
        delete front;
        return std::unexpected(std::string(listenerName(kind_)) + " listener on port " + std::to_string(port) + ": " +
                               why);
    }
    http_->bind(front);
    port_ = front->serverPort();
    return port_;
}

}  // namespace sim::cloud

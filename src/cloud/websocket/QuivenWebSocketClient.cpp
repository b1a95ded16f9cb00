/*
 * Opens WebSocket channels for the watch list. connect builds the request, adds the token, starts
 * a WebSocketChannel and waits on the delegate to which that channel reports its handshake.
 * Success wraps the channel in a connection; failure cancels it and derives the error from the
 * socket's text. The two watch-list calls only choose the endpoint.
 */
#include "cloud/websocket/QuivenWebSocketClient.h"

#include <QUrl>

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "cloud/api/DevicesWatchlistWebSocket.h"
#include "cloud/api/EndpointURL.h"
#include "cloud/api/WebSocketEndpoint.h"
#include "cloud/websocket/HandshakeRefusal.h"
#include "cloud/websocket/QuivenWebSocketConnection.h"
#include "cloud/websocket/WebSocketChannel.h"
#include "cloud/websocket/WebSocketHandshakeDelegate.h"
#include "foundation/host/AppLog.h"

namespace quiven {

namespace {

// Measured on the steady clock, so a change of the system time does not distort the logged
// durations.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void QuivenWebSocketClient::updateAccessToken(std::string token)
{
    state_.updateAccessToken(std::move(token));
}

void QuivenWebSocketClient::updateDeviceToken(std::string token)
{
    state_.updateDeviceToken(std::move(token));
}

std::expected<QNetworkRequest, URLError> QuivenWebSocketClient::openingRequest(const WebSocketEndpoint& endpoint)
{
    // The port too: the development API listens on a port of its own, and without it the
    // channel would reach another server than the HTTP calls do.
    const QUrl url =
        endpointURL(endpoint.scheme(), endpoint.host(), endpoint.port(), endpoint.path(), endpoint.queryParameters());
    // An address without scheme or host is refused here, before a socket exists.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::unexpected(URLError{URLError::Code::badURL});
    QNetworkRequest request(url);
    if (auto fields = endpoint.header())
        for (const auto& [name, value] : *fields)
            request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    return request;
}

QCoro::Task<QuivenWebSocketService::Opened> QuivenWebSocketClient::connect(const WebSocketEndpoint& endpoint)
{
    auto built = openingRequest(endpoint);
    if (!built)
        co_return std::unexpected(built.error());
    QNetworkRequest request = std::move(*built);
    // Done after openingRequest has set the endpoint's own fields, so the token replaces an
    // Authorization field among them. The token is asked for only once the address has proved
    // usable, so a bad endpoint does not use up the one-time device token.
    if (auto token = state_.tokenForRequest())
        request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + *token));

    const std::string address = request.url().isEmpty() ? "unknown" : request.url().toString(QUrl::FullyEncoded).toStdString();
    const auto start = std::chrono::steady_clock::now();
    // Read once, so the opening and success lines of one handshake agree even if the level is
    // changed while it waits.
    const bool debug = minimumLevel() == LogLevel::debug;
    if (debug)
        cloudLog().log(fmt::format("Opening websocket to {}", address));

    auto delegate = std::make_shared<WebSocketHandshakeDelegate>();
    auto task = std::make_shared<WebSocketChannel>(delegate);
    task->open(request, timeoutInterval_);
    // Suspends until the handshake succeeds or fails; the local task keeps the channel alive
    // meanwhile.
    auto opened = co_await delegate->waitUntilOpen();

    if (opened) {
        // On success opened holds the subprotocol the server chose, which may be absent; the log
        // then says "none".
        if (debug)
            cloudLog().log(fmt::format("Websocket connected to {} in {:.2f}s (protocol: {})", address,
                                       secondsSince(start), opened->value_or("none")));
        co_return QuivenWebSocketConnection(std::move(task));
    }
    cloudLog().log(fmt::format("Websocket error after {:.2f}s: {}", secondsSince(start), opened.error().description));
    // Drops the socket at once. The error text stays readable for the next step because opened
    // holds its own copy.
    task->cancel();
    // A text with "http status code: 503" becomes the server error for 503 with the address; "the
    // opening handshake timed out" contains no status and falls through to the URL error.
    if (auto status = HandshakeRefusal::status(opened.error().description))
        co_return std::unexpected(HandshakeRefusal::error(*status, address));
    co_return std::unexpected(URLError{URLError::Code::unknown});
}

QCoro::Task<QuivenWebSocketService::Opened> QuivenWebSocketClient::sendWatchlistUpdates(std::string fguid,
                                                                                       std::optional<std::string> orgId)
{
    // connect takes the endpoint by reference; awaiting in the same expression keeps a temporary
    // endpoint alive until connect has finished.
    co_return co_await connect(DevicesWatchlistWebSocket::sendUpdates(fguid, orgId));
}

QCoro::Task<QuivenWebSocketService::Opened> QuivenWebSocketClient::watchWatchlistUpdates(std::string fguid,
                                                                                        std::optional<std::string> orgId)
{
    co_return co_await connect(DevicesWatchlistWebSocket::watchUpdates(fguid, orgId));
}

}  // namespace quiven

// The watch-list WebSocket client: opens a channel to any WebSocket endpoint with the bearer
// token of its token store (the device token once, when one is set, else the access token),
// waits until the server has accepted the opening handshake, and hands back the open
// connection. Runs on the Qt main thread.
//
// The address takes the scheme, host and port of the environment's API base address, the
// endpoint's path and its query. At `release` only failures are logged, at `debug` the opening
// and the success of every handshake too; no line carries a token or a header field.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include <QNetworkRequest>

#include "cloud/core/TokenState.h"
#include "cloud/websocket/QuivenWebSocketService.h"
#include "cloud/websocket/WebSocketClient.h"

namespace quiven {

class QuivenWebSocketClient : public QuivenWebSocketService, public WebSocketClient {
public:
    enum class LogLevel { debug, release };

    static constexpr std::chrono::milliseconds kTimeoutInterval{60000};

    QuivenWebSocketClient() = default;
    QuivenWebSocketClient(const QuivenWebSocketClient&) = delete;
    QuivenWebSocketClient& operator=(const QuivenWebSocketClient&) = delete;

    // How long an opening may wait for the server's handshake (kTimeoutInterval unless set).
    std::chrono::milliseconds timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(std::chrono::milliseconds interval) { timeoutInterval_ = interval; }

    LogLevel minimumLevel() const { return minimumLevel_.load(); }
    void setMinimumLevel(LogLevel level) { minimumLevel_.store(level); }
    TokenState& state() { return state_; }

    void updateAccessToken(std::string token) override;
    void updateDeviceToken(std::string token) override;

    // Fails with badURL (nothing logged, nothing sent) when the endpoint gives no address; with
    // the error of the refusal table when the server refused the handshake with an HTTP
    // status; with URL error `unknown` when the opening got no HTTP reply.
    QCoro::Task<Opened> connect(const WebSocketEndpoint& endpoint) override;
    QCoro::Task<Opened> sendWatchlistUpdates(std::string fguid, std::optional<std::string> orgId) override;
    QCoro::Task<Opened> watchWatchlistUpdates(std::string fguid, std::optional<std::string> orgId) override;

    // The opening request of the endpoint, without the token.
    static std::expected<QNetworkRequest, URLError> openingRequest(const WebSocketEndpoint& endpoint);

private:
    std::atomic<LogLevel> minimumLevel_{LogLevel::release};
    std::chrono::milliseconds timeoutInterval_ = kTimeoutInterval;
    TokenState state_;
};

}  // namespace quiven

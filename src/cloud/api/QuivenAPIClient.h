// The endpoint-driven cloud client: builds each endpoint's request, sends it with the bearer token
// of its token store, and turns the reply into the result or an error. Runs on the Qt main
// thread; requests may overlap. At `release` it logs failures only, at `debug` every request
// and response too. Addresses, bodies and the 401 message are logged as "<private>".
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include "cloud/api/HTTPClient.h"
#include "cloud/api/URLRequest.h"
#include "cloud/core/TokenState.h"

class QNetworkAccessManager;

namespace quiven {

class QuivenAPIClient : public HTTPClient {
public:
    enum class LogLevel { debug, release };

    QuivenAPIClient();
    ~QuivenAPIClient() override;
    QuivenAPIClient(const QuivenAPIClient&) = delete;
    QuivenAPIClient& operator=(const QuivenAPIClient&) = delete;

    LogLevel minimumLevel() const { return minimumLevel_.load(); }
    void setMinimumLevel(LogLevel level) { minimumLevel_.store(level); }
    TokenState& state() { return state_; }

    virtual void updateAccessToken(std::string token);
    // Serves exactly the next request sent through this client, whichever it is.
    virtual void updateDeviceToken(std::string token);

    // The request of the endpoint; `badURL` when no address can be formed, `invalidBody` when
    // its body cannot be written. Touches no token and logs nothing.
    virtual std::expected<URLRequest, Failure> makeRequest(const Endpoint& endpoint) const;

    QCoro::Task<Outcome> send(const Endpoint& endpoint, Decode decode, MatchError match) override;

    // The client's network access, made on first use on the calling (main) thread.
    QNetworkAccessManager& network();

private:
    std::atomic<LogLevel> minimumLevel_{LogLevel::release};
    TokenState state_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace quiven

// A bare QNetworkAccessManager on the test's thread, each request waited for on an event loop
// until it finishes: what a client of the service sends and receives, without the cloud client.
#pragma once

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct HttpResult {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    std::string contentType;
    std::string body;
    nlohmann::json json;  // discarded when the body is not JSON
    std::string header(const char* name) const;
    // "error_class" of an error body; empty for any other body.
    std::string errorClass() const;
    std::vector<std::pair<std::string, std::string>> headers;
};

class Http {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    explicit Http(std::optional<QSslConfiguration> tls = std::nullopt) : tls_(std::move(tls)) {}
    HttpResult send(const std::string& method, const std::string& url, const std::string& body = {},
                    Headers headers = {}, int timeoutMs = 0);
    HttpResult get(const std::string& url, Headers headers = {}) { return send("GET", url, {}, std::move(headers)); }
    // A JSON request with "Bearer <token>" when a token is given.
    HttpResult api(const std::string& method, const std::string& url, const std::string& token,
                   const nlohmann::json& body = nullptr);

private:
    QNetworkAccessManager nam_;
    std::optional<QSslConfiguration> tls_;
};

// Query items as the sign-in client writes them: only ASCII letters and digits stay as they are.
std::string query(const std::vector<std::pair<std::string, std::string>>& items);

// The status of a WebSocket upgrade request sent by hand to 127.0.0.1:port (over TLS with that
// configuration when one is given), with "Bearer <token>" when a token is given (0 when no status
// line came): refusals are real HTTP answers.
int upgradeStatus(uint16_t port, const std::string& path, const std::string& token,
                  const std::optional<QSslConfiguration>& tls = std::nullopt);

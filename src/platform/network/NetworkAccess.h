// The network access of the programs' HTTP clients: a QNetworkAccessManager that gives every
// request it makes the TLS trust it was built with and never follows a redirect by itself, and
// send(), which follows a redirect only as Redirects.h allows and hands back the answer.
//
// Lives and is used on one thread (a Qt thread with an event loop), like any QNetworkAccessManager.
#pragma once

#include "platform/network/Redirects.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <optional>

namespace platform::network {

// How much of an answer a request takes: at most `bodyBytes` bytes of its body (0: no bound; a
// body announced longer is refused before it comes), and at most `whole` for the whole exchange,
// redirects included, however steadily the bytes arrive (0: no bound; the request's transfer
// time-out bounds only the wait for the next bytes). An answer that passes one is aborted; its
// reply then names the bound (passedBound()).
struct Bounds {
    qint64 bodyBytes = 0;
    std::chrono::milliseconds whole{0};
};
enum class Bound { bodyBytes, whole };
// The bound the reply's exchange was aborted for; none when it passed none.
std::optional<Bound> passedBound(const QNetworkReply& reply);

// One request as it goes out: the network request (address, header fields, time-out), the
// method as given, the body, or none for a request without one, and the bounds of its answer.
struct Outgoing {
    QNetworkRequest request;
    QByteArray method;
    std::optional<QByteArray> body;
    Bounds bounds{};
};

class NetworkAccess : public QNetworkAccessManager {
public:
    explicit NetworkAccess(QSslConfiguration tls, QObject* parent = nullptr);

    struct Handlers {
        // The answer's bytes as they arrive (a followed redirect's never reach it); optional.
        std::function<void(QNetworkReply&)> readyRead;
        // Once, with the answer: the last reply, which is deleted later, after this returns.
        std::function<void(QNetworkReply&)> finished;
    };

    // Sends the request, following redirects as `redirects` allows, at most the request's
    // maximumRedirectsAllowed() of them (then the last redirect is the answer). A followed
    // redirect keeps the header fields, which stay within the origin; see followUp() for the
    // method and the body.
    void send(Outgoing outgoing, Redirects redirects, Handlers handlers);

    const QSslConfiguration& tls() const { return tls_; }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override;

private:
    QSslConfiguration tls_;
};

}  // namespace platform::network

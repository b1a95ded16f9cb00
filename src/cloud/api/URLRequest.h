// A request built from an endpoint, ready to send: the network request (address, timeout, header
// fields), its method and its body.
#pragma once

#include <optional>

#include <QByteArray>
#include <QNetworkRequest>

namespace quiven {

struct URLRequest {
    QNetworkRequest request;
    QByteArray method;
    std::optional<QByteArray> body;
};

}  // namespace quiven

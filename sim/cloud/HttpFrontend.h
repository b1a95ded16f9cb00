// The HTTP server of one listener (Qt's QAbstractHttpServer, bound to the listener's front):
// takes each request apart into a Request, applies the switches that match its route, lets the
// router answer, writes the answer (at once, after a delay, never, or not at all by dropping the
// connection) and records it in the request log.
#pragma once

#include "sim/cloud/Request.h"

#include <QAbstractHttpServer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QHttpServerResponder;

namespace sim::cloud {

class Router;
class Switches;
struct Reply;

class HttpFrontend : public QAbstractHttpServer {
public:
    using Log = std::function<void(const Request&, const std::string& route, const Reply&)>;

    HttpFrontend(Listener listener, int64_t maxBody, const Router& router, Switches& switches, Log log);
    ~HttpFrontend() override;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Request convert(const QHttpServerRequest& request, QTcpSocket* socket) const;

    Listener listener_;
    int64_t maxBody_;
    const Router& router_;
    Switches& switches_;
    Log log_;
    std::vector<std::unique_ptr<QHttpServerResponder>> hung_;  // answered never, kept until the end
};

}  // namespace sim::cloud

#include "platform/network/NetworkAccess.h"

#include <memory>
#include <utility>

namespace platform::network {

namespace {

QNetworkReply* sendOne(QNetworkAccessManager& manager, const Outgoing& outgoing)
{
    if (outgoing.method == "GET" && !outgoing.body)
        return manager.get(outgoing.request);
    if (outgoing.body)
        return manager.sendCustomRequest(outgoing.request, outgoing.method, *outgoing.body);
    return manager.sendCustomRequest(outgoing.request, outgoing.method, static_cast<QIODevice*>(nullptr));
}

// One request on its way, through the redirects it follows.
struct Exchange : std::enable_shared_from_this<Exchange> {
    NetworkAccess& manager;
    Outgoing outgoing;
    Redirects redirects;
    NetworkAccess::Handlers handlers;
    int hops = 0;

    Exchange(NetworkAccess& m, Outgoing o, Redirects r, NetworkAccess::Handlers h)
        : manager(m), outgoing(std::move(o)), redirects(r), handlers(std::move(h))
    {
    }

    // Where this reply sends the request next, once its head is known.
    std::optional<QUrl> next(QNetworkReply& reply) const
    {
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || hops >= outgoing.request.maximumRedirectsAllowed())
            return std::nullopt;
        return redirectTarget(status.toInt(), reply.rawHeader("Location"), reply.url(), redirects);
    }

    void start()
    {
        QNetworkReply* reply = sendOne(manager, outgoing);
        auto self = shared_from_this();
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [self, reply] {
            if (self->next(*reply))
                reply->readAll();  // a redirect's own body goes nowhere
            else if (self->handlers.readyRead)
                self->handlers.readyRead(*reply);
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [self, reply] {
            reply->deleteLater();
            if (auto target = reply->error() == QNetworkReply::NoError ? self->next(*reply) : std::nullopt) {
                self->follow(*target, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
                return;
            }
            self->handlers.finished(*reply);
        });
    }

    void follow(const QUrl& target, int status)
    {
        const FollowUp up = followUp(status, outgoing.method);
        outgoing.request.setUrl(target);
        outgoing.method = up.method;
        if (!up.keepsBody && outgoing.body) {
            outgoing.body.reset();
            outgoing.request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
            outgoing.request.setRawHeader("Content-Type", QByteArray());
        }
        ++hops;
        start();
    }
};

}  // namespace

NetworkAccess::NetworkAccess(QSslConfiguration tls, QObject* parent)
    : QNetworkAccessManager(parent), tls_(std::move(tls))
{
    setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void NetworkAccess::send(Outgoing outgoing, Redirects redirects, Handlers handlers)
{
    std::make_shared<Exchange>(*this, std::move(outgoing), redirects, std::move(handlers))->start();
}

QNetworkReply* NetworkAccess::createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data)
{
    // Whoever builds the request, Qt follows no redirect of it and its TLS trusts what this
    // manager trusts.
    QNetworkRequest r(request);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setSslConfiguration(tls_);
    return QNetworkAccessManager::createRequest(operation, r, data);
}

}  // namespace platform::network

#include "platform/network/NetworkAccess.h"

#include <QPointer>
#include <QTimer>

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

constexpr const char* kPassedBound = "quiven.passedBound";

// One request on its way, through the redirects it follows.
struct Exchange : std::enable_shared_from_this<Exchange> {
    NetworkAccess& manager;
    Outgoing outgoing;
    Redirects redirects;
    NetworkAccess::Handlers handlers;
    int hops = 0;
    qint64 delivered = 0;              // body bytes handed to handlers.readyRead
    QPointer<QNetworkReply> current;   // the reply of the request now on its way
    std::unique_ptr<QTimer> deadline;  // the whole exchange's bound, from its first request
    // The request's transfer time-out, kept here: Qt restarts its own timer for it through a
    // queued call at every piece of progress, each one more pass of this thread's event loop
    // and one more wake-up written to it, while this timer restarts in place.
    std::chrono::milliseconds idleTime{0};
    std::unique_ptr<QTimer> idle;

    Exchange(NetworkAccess& m, Outgoing o, Redirects r, NetworkAccess::Handlers h)
        : manager(m), outgoing(std::move(o)), redirects(r), handlers(std::move(h))
    {
        // A manager's own default would take the request's place again (createRequest).
        if (manager.transferTimeout() == 0 && outgoing.request.transferTimeout() > 0) {
            idleTime = std::chrono::milliseconds(outgoing.request.transferTimeout());
            outgoing.request.setTransferTimeout(0);
        }
    }

    // Progress of the exchange: the wait for the next bytes starts again. When it runs out, the
    // reply ends as cancelled, as Qt's own transfer time-out ends it.
    void progressed()
    {
        if (idleTime.count() <= 0)
            return;
        if (!idle) {
            idle = std::make_unique<QTimer>();
            idle->setSingleShot(true);
            std::weak_ptr<Exchange> weak = shared_from_this();
            QObject::connect(idle.get(), &QTimer::timeout, [weak] {
                if (auto s = weak.lock(); s && s->current)
                    s->current->abort();
            });
        }
        idle->start(idleTime);
    }

    // Where this reply sends the request next, once its head is known.
    std::optional<QUrl> next(QNetworkReply& reply) const
    {
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || hops >= outgoing.request.maximumRedirectsAllowed())
            return std::nullopt;
        return redirectTarget(status.toInt(), reply.rawHeader("Location"), reply.url(), redirects);
    }

    // Ends the exchange for the bound: the reply's finished() runs before this returns.
    static void pass(QNetworkReply& reply, Bound bound)
    {
        reply.setProperty(kPassedBound, int(bound));
        reply.abort();
    }

    bool tooLong(qint64 bytes) const { return outgoing.bounds.bodyBytes > 0 && bytes > outgoing.bounds.bodyBytes; }

    void start()
    {
        QNetworkReply* reply = sendOne(manager, outgoing);
        current = reply;
        auto self = shared_from_this();
        if (!deadline && outgoing.bounds.whole.count() > 0) {
            deadline = std::make_unique<QTimer>();
            deadline->setSingleShot(true);
            std::weak_ptr<Exchange> weak = self;
            QObject::connect(deadline.get(), &QTimer::timeout, [weak] {
                if (auto s = weak.lock(); s && s->current)
                    pass(*s->current, Bound::whole);
            });
            deadline->start(outgoing.bounds.whole);
        }
        progressed();
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [self, reply] {
            self->progressed();
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && self->tooLong(length.toLongLong()) && !self->next(*reply))
                pass(*reply, Bound::bodyBytes);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [self, reply] {
            self->progressed();
            if (self->next(*reply)) {
                reply->readAll();  // a redirect's own body goes nowhere
                return;
            }
            if (self->tooLong(self->delivered + reply->bytesAvailable())) {
                pass(*reply, Bound::bodyBytes);
                return;
            }
            if (self->handlers.readyRead) {
                self->delivered += reply->bytesAvailable();
                self->handlers.readyRead(*reply);
            }
        });
        if (outgoing.body)
            QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [self](qint64 sent, qint64) {
                if (sent > 0)
                    self->progressed();
            });
        QObject::connect(reply, &QNetworkReply::finished, reply, [self, reply] {
            reply->deleteLater();
            if (auto target = reply->error() == QNetworkReply::NoError ? self->next(*reply) : std::nullopt) {
                self->follow(*target, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
                return;
            }
            if (self->deadline)
                self->deadline->stop();
            if (self->idle)
                self->idle->stop();
            self->current = nullptr;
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

std::optional<Bound> passedBound(const QNetworkReply& reply)
{
    const QVariant bound = reply.property(kPassedBound);
    if (!bound.isValid())
        return std::nullopt;
    return static_cast<Bound>(bound.toInt());
}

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

// A desktop notification server on the session bus for the tests: it takes the bus name that
// this test process gives the centres (CentreTestSupport.h) on a connection of its own, answers
// Notify with a new id (or the one it replaces) and CloseNotification, and records every call.
// It runs on the main thread.
#pragma once

#include "CentreTestSupport.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <vector>

struct ServerNotify {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QVariantMap hints;
    uint id = 0;
};

class FakeNotificationServer : public QDBusVirtualObject {
public:
    FakeNotificationServer() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"))) {}
    ~FakeNotificationServer() override { stop(); }

    // False without a session bus.
    bool start()
    {
        if (!bus_.isConnected())
            return false;
        return bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) &&
               bus_.registerService(notification_test::serverName());
    }
    void stop()
    {
        if (!bus_.isConnected())
            return;
        bus_.unregisterService(notification_test::serverName());
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const auto args = message.arguments();
        if (message.member() == QLatin1String("Notify") && args.size() == 8) {
            ServerNotify n;
            n.appName = args[0].toString();
            n.replacesId = args[1].toUInt();
            n.summary = args[3].toString();
            n.body = args[4].toString();
            n.hints = qdbus_cast<QVariantMap>(args[6]);
            n.id = n.replacesId != 0 ? n.replacesId : nextId_++;
            notifies.push_back(n);
            connection.send(message.createReply(QVariant::fromValue(n.id)));
            return true;
        }
        if (message.member() == QLatin1String("CloseNotification") && args.size() == 1) {
            closed.push_back(args[0].toUInt());
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    std::vector<ServerNotify> notifies;
    std::vector<uint> closed;

private:
    QDBusConnection bus_;
    uint nextId_ = 1;
};

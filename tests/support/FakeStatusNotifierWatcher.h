// A tray host's watcher for tests: the watcher's bus name on a connection of its own, its
// introspection and properties (a host is registered), and the items that register with it, in
// order. It answers on the thread that made it, which has to run its event loop meanwhile.
// Destroyed, its name leaves the bus; a new one is a restarted watcher.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include <vector>

namespace quiven::test {

class FakeStatusNotifierWatcher : public QDBusVirtualObject {
public:
    FakeStatusNotifierWatcher() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-sn-watcher"))) {}
    ~FakeStatusNotifierWatcher() override
    {
        if (!bus_.isConnected())
            return;
        bus_.unregisterService(QString::fromLatin1(kService));
        bus_.unregisterObject(QString::fromLatin1(kPath));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-sn-watcher"));
    }
    bool start()
    {
        return bus_.isConnected() && bus_.registerVirtualObject(QString::fromLatin1(kPath), this) &&
               bus_.registerService(QString::fromLatin1(kService));
    }

    QString introspect(const QString&) const override { return QString::fromLatin1(kInterfaceXml); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (member == QLatin1String("Introspect"))
            askers.push_back(message.service());
        if (member == QLatin1String("Introspect")) {
            connection.send(message.createReply(QString::fromLatin1(kIntrospection)));
            return true;
        }
        if (member == QLatin1String("Get") && args.size() == 2) {
            const QString name = args[1].toString();
            QVariant value;
            if (name == QLatin1String("IsStatusNotifierHostRegistered"))
                value = true;
            else if (name == QLatin1String("ProtocolVersion"))
                value = 0;
            else if (name == QLatin1String("RegisteredStatusNotifierItems"))
                value = QStringList(items.begin(), items.end());
            else
                return false;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierItem") && args.size() == 1) {
            // An item may name itself by its path alone: the sender's unique name is its service.
            QString service = args[0].toString();
            if (service.startsWith(QLatin1Char('/')))
                service = message.service();
            items.push_back(service);
            connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    std::vector<QString> items;
    // The connections that introspected it, once each time (the tray's check of the host opens a
    // connection of its own each time it asks).
    std::vector<QString> askers;

private:
    static constexpr const char* kService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kPath = "/StatusNotifierWatcher";
#define QV_WATCHER_INTERFACE                                                                         \
    "<interface name=\"org.kde.StatusNotifierWatcher\">"                                              \
    "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>" \
    "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>" \
    "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"                  \
    "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"                  \
    "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"                                 \
    "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"                         \
    "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"                       \
    "<signal name=\"StatusNotifierHostRegistered\"/>"                                                   \
    "</interface>"
    static constexpr const char* kInterfaceXml = QV_WATCHER_INTERFACE;
    static constexpr const char* kIntrospection =
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">"
        "<node>" QV_WATCHER_INTERFACE
        "<interface name=\"org.freedesktop.DBus.Properties\">"
        "<method name=\"Get\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"property_name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"out\"/></method>"
        "</interface></node>";
#undef QV_WATCHER_INTERFACE
    QDBusConnection bus_;
};

}  // namespace quiven::test

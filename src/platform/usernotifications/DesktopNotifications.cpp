/*
 * Sends notifications to the desktop's server over D-Bus with blocking calls and remembers which
 * server id belongs to which identifier. Both show and close first ask the bus whether the
 * server's name has an owner, and give up quietly if not. show passes the remembered id so that
 * the server replaces its notification, then stores the id it gets back; close forgets the id and
 * asks the server to remove it. Failed calls to the server itself are logged, not thrown.
 */
#include "platform/usernotifications/DesktopNotifications.h"

#include "platform/bundle/Bundle.h"
#include "platform/oslog/OSLog.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace platform::usernotifications {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kCallTimeoutMs = 5000;

// The server's bus name: $QUIVEN_NOTIFICATION_SERVICE, else the desktop's.
QString serviceName()
{
    const QString configured = qEnvironmentVariable("QUIVEN_NOTIFICATION_SERVICE");
    return configured.isEmpty() ? kInterface : configured;
}

// The session bus when it and a notification server are there. The bus needs the process's
// Qt application object.
std::optional<QDBusConnection> serverBus()
{
    if (!QCoreApplication::instance())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    // A plain call rather than the bus's interface object, which belongs to another thread.
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << serviceName();
    // Blocks the calling thread for at most five seconds; a D-Bus error, an empty reply and a
    // plain "false" all count as no server.
    const QDBusMessage reply = bus.call(ask, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() || !reply.arguments().constFirst().toBool())
        return std::nullopt;
    return bus;
}

QString applicationName()
{
    if (auto name = bundle::infoString("CFBundleName"))
        return QString::fromStdString(*name);
    return QCoreApplication::applicationName();
}

void logFailure(const char* operation, const QDBusMessage& reply)
{
    oslog::Log(oslog::mainBundleIdentifier(), "usernotifications", "usernotifications")
        .error(std::string(operation) + ": " + reply.errorName().toStdString() + " " + reply.errorMessage().toStdString());
}

}  // namespace

bool DesktopNotifications::show(const std::string& identifier, const MutableNotificationContent& content,
                                bool withSound)
{
    auto bus = serverBus();
    if (!bus)
        return false;
    QString body = QString::fromStdString(content.body);
    // The Notify call has no field for a subtitle, so it becomes the first line of the body.
    if (!content.subtitle.empty())
        body = QString::fromStdString(content.subtitle) + QLatin1Char('\n') + body;
    QVariantMap hints;
    if (withSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // An id of 0 asks the server for a new notification; a known id replaces the one on screen.
    auto known = serverIds_.find(identifier);
    const uint replaces = known == serverIds_.end() ? 0u : known->second;

    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), kPath, kInterface, QStringLiteral("Notify"));
    // Order and types must match the Notify signature: application, uint id to replace, icon,
    // summary, body, actions, hints, int timeout. The -1 leaves the expiry time to the server.
    call << applicationName() << replaces << QString() << QString::fromStdString(content.title) << body
         << QStringList() << hints << int(-1);
    const QDBusMessage reply = bus->call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        logFailure("Notify", reply);
        return false;
    }
    // Stored after each success, since the server may answer with another id than the one asked to
    // be replaced. A failed call returns earlier and leaves the old id in place.
    serverIds_[identifier] = reply.arguments().constFirst().toUInt();
    return true;
}

void DesktopNotifications::close(const std::string& identifier)
{
    auto known = serverIds_.find(identifier);
    if (known == serverIds_.end())
        return;
    const uint id = known->second;
    // Forgotten before the server is asked, so the entry goes even when no server answers, and a
    // later show of this identifier starts again from 0.
    serverIds_.erase(known);
    auto bus = serverBus();
    if (!bus)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), kPath, kInterface, QStringLiteral("CloseNotification"));
    call << id;
    const QDBusMessage reply = bus->call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        logFailure("CloseNotification", reply);
}

}  // namespace platform::usernotifications

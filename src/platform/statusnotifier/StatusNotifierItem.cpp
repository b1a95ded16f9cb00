/*
 * Publishes an application's tray icon as an org.kde.StatusNotifierItem object and registers it
 * with the tray's watcher service. The setters store state and announce the change, and the host
 * then reads the values back through properties(). show() puts the item, its menu and its service
 * name on the bus, and registration follows at once or when a watcher appears. generation_ ties
 * each registration call to the showing and watcher it was made for, so late answers are dropped.
 * Host calls such as Activate come out as Qt signals, queued behind the reply.
 */
#include "platform/statusnotifier/StatusNotifierItem.h"

#include "platform/statusnotifier/DBusMenuExporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusServiceWatcher>
#include <QtDBus/QDBusVariant>

#include <atomic>

namespace platform::statusnotifier {

namespace {

// Served for introspection only; the values come from properties(), so a property added there
// needs its name and type here as well.
constexpr const char* kItemInterfaceXml =
    "<interface name=\"org.kde.StatusNotifierItem\">"
    "<property name=\"Category\" type=\"s\" access=\"read\"/>"
    "<property name=\"Id\" type=\"s\" access=\"read\"/>"
    "<property name=\"Title\" type=\"s\" access=\"read\"/>"
    "<property name=\"Status\" type=\"s\" access=\"read\"/>"
    "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
    "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
    "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
    "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
    "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
    "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
    "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
    "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
    "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
    "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
    "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
    "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
    "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
    "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
    "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
    "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/><arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
    "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewAttentionIcon\"/><signal name=\"NewOverlayIcon\"/>"
    "<signal name=\"NewToolTip\"/><signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
    "</interface>";

QString statusName(StatusNotifierItem::Status status)
{
    switch (status) {
    case StatusNotifierItem::Status::passive:
        return QStringLiteral("Passive");
    case StatusNotifierItem::Status::needsAttention:
        return QStringLiteral("NeedsAttention");
    case StatusNotifierItem::Status::active:
        break;
    }
    return QStringLiteral("Active");
}

// Process id and counter keep names apart between processes and between items of one process: the
// first item of process 4242 is org.kde.StatusNotifierItem-4242-1, the next ends in -2.
QString nextServiceName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

}  // namespace

// menu_ is built from the member bus_, since the parameter has been moved from; bus_ must
// therefore stay declared before menu_.
StatusNotifierItem::StatusNotifierItem(QString id, QDBusConnection bus, QObject* parent)
    : QDBusVirtualObject(parent),
      bus_(std::move(bus)),
      id_(std::move(id)),
      serviceName_(nextServiceName()),
      menu_(std::make_unique<DBusMenuExporter>(bus_, QString::fromLatin1(menuPath)))
{
    registerTypes();
    // Without a bus there is no watcher to follow, and show() will do nothing either.
    if (!bus_.isConnected())
        return;
    // An owner change covers a watcher that starts, one that quits and one that is replaced.
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(watcherService), bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { watcherOwnerChanged(owner); });
    // Asked of the bus itself, which always answers: the watcher is not waited on.
    if (QDBusConnectionInterface* daemon = bus_.interface())
        watcherPresent_ = daemon->isServiceRegistered(QString::fromLatin1(watcherService)).value();
}

// Takes the names and objects off the bus while the members that hide() uses still exist.
StatusNotifierItem::~StatusNotifierItem() { hide(); }

void StatusNotifierItem::setTitle(const QString& title)
{
    if (title_ == title)
        return;
    title_ = title;
    announce("NewTitle");
}

void StatusNotifierItem::setStatus(Status status)
{
    if (status_ == status)
        return;
    status_ = status;
    // This signal carries the new value itself, unlike the title, icon and tooltip ones, which
    // only tell the host to read again.
    announce("NewStatus", {statusName(status)});
}

// Images are not compared with the former ones, so each call is announced, even with the same
// pictures. Null images are skipped, and an empty list leaves no pixmap.
void StatusNotifierItem::setIcon(const QList<QImage>& sizes)
{
    icon_.clear();
    for (const QImage& image : sizes)
        if (!image.isNull())
            icon_ << IconPixmap::fromImage(image);
    announce("NewIcon");
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text)
{
    if (toolTipTitle_ == title && toolTipText_ == text)
        return;
    toolTipTitle_ = title;
    toolTipText_ = text;
    announce("NewToolTip");
}

void StatusNotifierItem::setMenu(QMenu* menu) { menu_->setMenu(menu); }

void StatusNotifierItem::show()
{
    if (shown_ || !bus_.isConnected())
        return;
    // The path is the same for each item, so one connection can show one item at a time. If it is
    // taken, shown_ stays false and a later show() tries again.
    if (!bus_.registerVirtualObject(QString::fromLatin1(itemPath), this))
        return;
    // Item and menu must answer before the service name appears and the watcher hears of it, as a
    // host may read both right away.
    menu_->start();
    bus_.registerService(serviceName_);
    shown_ = true;
    // With no watcher yet, watcherOwnerChanged() registers the item when one arrives.
    if (watcherPresent_)
        registerWithWatcher();
}

void StatusNotifierItem::hide()
{
    if (!shown_)
        return;
    shown_ = false;
    registered_ = false;
    // Disowns a registration still under way. If it was sent at generation 3 and the item is
    // hidden and shown again, its answer finds generation 4 and is ignored, although shown_ is
    // true once more.
    ++generation_;
    bus_.unregisterService(serviceName_);
    menu_->stop();
    bus_.unregisterObject(QString::fromLatin1(itemPath));
}

void StatusNotifierItem::watcherOwnerChanged(const QString& owner)
{
    // Answers to calls made to the previous owner no longer count, and a new watcher knows nothing
    // of this item.
    ++generation_;
    registered_ = false;
    // The bus reports an empty owner when the service has gone without a successor.
    watcherPresent_ = !owner.isEmpty();
    if (!watcherPresent_)
        return;
    emit watcherAppeared();
    // Read after the signal, so a slot that hides the item in answer to it also prevents the
    // registration.
    if (shown_)
        registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
                                                       QString::fromLatin1(watcherService),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    // Asynchronous: a tray that is slow to answer never holds the main thread.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The generation is captured by value when the call is made and compared with the current one
    // when the answer arrives.
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, generation = generation_] {
        // Deleted later because the watcher is still emitting its finished signal; done before the
        // test, so ignored answers free it too.
        pending->deleteLater();
        if (generation != generation_ || !shown_ || pending->isError())
            return;
        registered_ = true;
        emit registered();
    });
}

void StatusNotifierItem::announce(const char* signal, const QList<QVariant>& arguments)
{
    // While hidden, changes are only stored; the host reads the current values once the item is
    // shown.
    if (!shown_)
        return;
    QDBusMessage message =
        QDBusMessage::createSignal(QString::fromLatin1(itemPath), QString::fromLatin1(itemInterface), QString::fromLatin1(signal));
    message.setArguments(arguments);
    bus_.send(message);
}

// Built afresh for each request, so it needs no update when a setter runs. The type of each value
// must match the one declared in the XML, which is why the path and pixmaps are wrapped
// explicitly.
QVariantMap StatusNotifierItem::properties() const
{
    // The exporter's pointer turns null when the QMenu is destroyed, and the item then stops
    // offering a menu.
    const bool hasMenu = menu_->menu() != nullptr;
    return {
        {QStringLiteral("Category"), QStringLiteral("ApplicationStatus")},
        {QStringLiteral("Id"), id_},
        {QStringLiteral("Title"), title_},
        {QStringLiteral("Status"), statusName(status_)},
        {QStringLiteral("WindowId"), 0},
        {QStringLiteral("IconThemePath"), QString()},
        {QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(hasMenu ? menuPath : "/NO_DBUSMENU"))},
        // A click on the item opens its menu, as the status item of a menu bar does.
        {QStringLiteral("ItemIsMenu"), hasMenu},
        {QStringLiteral("IconName"), QString()},
        {QStringLiteral("IconPixmap"), QVariant::fromValue(icon_)},
        {QStringLiteral("OverlayIconName"), QString()},
        {QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(IconPixmaps())},
        {QStringLiteral("AttentionIconName"), QString()},
        {QStringLiteral("AttentionIconPixmap"), QVariant::fromValue(IconPixmaps())},
        {QStringLiteral("AttentionMovieName"), QString()},
        {QStringLiteral("ToolTip"), QVariant::fromValue(ToolTip{QString(), {}, toolTipTitle_, toolTipText_})},
    };
}

QString StatusNotifierItem::introspect(const QString&) const { return QString::fromLatin1(kItemInterfaceXml); }

// Sorts messages as the menu's handler does: standard interfaces first, then the item's methods by
// name and argument count. False makes QtDBus answer with an error.
bool StatusNotifierItem::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    const auto reply = [&](const QList<QVariant>& values) {
        connection.send(message.createReply(values));
        return true;
    };
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
        return reply({QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                                     "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\"><node>") +
                      QString::fromLatin1(kItemInterfaceXml) + QStringLiteral("</node>")});
    }
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        const QVariantMap all = properties();
        if (member == QLatin1String("GetAll"))
            return reply({all});
        // Get answers with a variant, hence the wrapping; an unknown property name falls through
        // to the error.
        if (member == QLatin1String("Get") && args.size() == 2 && all.contains(args[1].toString()))
            return reply({QVariant::fromValue(QDBusVariant(all.value(args[1].toString())))});
        return false;
    }
    // Called while the message is being handled: the queued work gets the finished point by value,
    // as args is gone by the time it runs.
    const auto point = [&] { return args.size() >= 2 ? QPoint(args[0].toInt(), args[1].toInt()) : QPoint(); };
    // The signals go out after the reply: what they start may run an event loop of its own.
    QPointer<StatusNotifierItem> self(this);
    // Sends an empty reply, then queues the work on this object's thread. The work is copied into
    // the queued call, and it is skipped if the item no longer exists.
    const auto later = [&](auto work) {
        reply({});
        QMetaObject::invokeMethod(this, [self, work] {
            if (self)
                work(*self);
        }, Qt::QueuedConnection);
        return true;
    };
    if (member == QLatin1String("Activate") && args.size() == 2)
        return later([at = point()](StatusNotifierItem& item) { emit item.activated(at); });
    if (member == QLatin1String("SecondaryActivate") && args.size() == 2)
        return later([at = point()](StatusNotifierItem& item) { emit item.secondaryActivated(at); });
    if (member == QLatin1String("ContextMenu") && args.size() == 2)
        return later([at = point()](StatusNotifierItem& item) { emit item.contextMenuRequested(at); });
    if (member == QLatin1String("Scroll") && args.size() == 2) {
        // Compared without regard to case, so "Horizontal" matches too; any other word counts as
        // vertical.
        const Qt::Orientation orientation =
            args[1].toString().compare(QLatin1String("horizontal"), Qt::CaseInsensitive) == 0 ? Qt::Horizontal : Qt::Vertical;
        return later([delta = args[0].toInt(), orientation](StatusNotifierItem& item) { emit item.scrolled(delta, orientation); });
    }
    return false;
}

}  // namespace platform::statusnotifier

/*
 * Answers com.canonical.dbusmenu calls for a QMenu tree by hand, without an adaptor. The host
 * names entries by number: layout() walks the menus and has idOf() number each action, and
 * actionOf() and menuOf() turn a number back into a Qt object on later calls. The other way round,
 * an event filter on the watched menus leads to changed(), which raises revision_ and queues a
 * LayoutUpdated signal. start() must have succeeded before such signals go out, though revision_
 * counts changes regardless.
 */
#include "platform/statusnotifier/DBusMenuExporter.h"

#include "platform/statusnotifier/DBusMenuTypes.h"

#include <QtCore/QBuffer>
#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusVariant>
#include <QtGui/QAction>
#include <QtGui/QActionEvent>
#include <QtGui/QActionGroup>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>

namespace platform::statusnotifier {

namespace {

// The protocol's version this object speaks.
constexpr uint kVersion = 3;
// The side of an entry's icon, in pixels.
constexpr int kIconSide = 16;

// Both introspect() and the Introspectable branch of handleMessage() hand out this text. Nothing
// ties it to the code, so a method or type changed in one place must be changed in the other. The
// layout's type (ia{sv}av), for example, is what the MenuLayout operator writes: a number, a
// property map and an array of variants.
constexpr const char* kMenuInterfaceXml =
    "<interface name=\"com.canonical.dbusmenu\">"
    "<property name=\"Version\" type=\"u\" access=\"read\"/>"
    "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
    "<property name=\"Status\" type=\"s\" access=\"read\"/>"
    "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
    "<method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
    "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/><arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
    "<arg type=\"u\" name=\"revision\" direction=\"out\"/><arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>"
    "<method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
    "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/><arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>"
    "<method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/><arg type=\"s\" name=\"name\" direction=\"in\"/>"
    "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
    "<method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/><arg type=\"s\" name=\"eventId\" direction=\"in\"/>"
    "<arg type=\"v\" name=\"data\" direction=\"in\"/><arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
    "<method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>"
    "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
    "<method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>"
    "<method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
    "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/><arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
    "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\" name=\"updatedProps\" direction=\"out\"/>"
    "<arg type=\"a(ias)\" name=\"removedProps\" direction=\"out\"/></signal>"
    "<signal name=\"LayoutUpdated\"><arg type=\"u\" name=\"revision\" direction=\"out\"/>"
    "<arg type=\"i\" name=\"parent\" direction=\"out\"/></signal>"
    "<signal name=\"ItemActivationRequested\"><arg type=\"i\" name=\"id\" direction=\"out\"/>"
    "<arg type=\"u\" name=\"timestamp\" direction=\"out\"/></signal>"
    "</interface>";

// QtDBus leaves an "ai" argument of a received message marshalled inside a QDBusArgument, which
// qdbus_cast unpacks. A variant that already holds the list is read directly, and one that cannot
// be converted gives an empty list.
QList<int> intList(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<int>>(value.value<QDBusArgument>());
    return value.value<QList<int>>();
}

// Encoded as PNG because that is the form the protocol's icon-data property carries, unlike the
// raw pixels of a tray icon.
QByteArray png(const QIcon& icon)
{
    const QPixmap pixmap = icon.pixmap(QSize(kIconSide, kIconSide));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pixmap.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, QString path, QObject* parent)
    : QDBusVirtualObject(parent), bus_(std::move(bus)), path_(std::move(path))
{
    // Must come before the first reply: QtDBus cannot marshal a MenuLayout or a
    // MenuItemPropertiesList whose type is not registered.
    registerTypes();
}

// stop() returns early when the object was never started or is already off the bus, so destruction
// needs no call before it.
DBusMenuExporter::~DBusMenuExporter() { stop(); }

bool DBusMenuExporter::start()
{
    if (started_)
        return true;
    // The connection is tested first, and a failure leaves started_ false, so a later start()
    // tries again. stop() thus unregisters only a path that this object did take.
    started_ = bus_.isConnected() && bus_.registerVirtualObject(path_, this);
    return started_;
}

// An announcement queued by changed() may still be pending now; it will find started_ false and
// send nothing.
void DBusMenuExporter::stop()
{
    if (!started_)
        return;
    bus_.unregisterObject(path_);
    started_ = false;
}

void DBusMenuExporter::setMenu(QMenu* menu)
{
    if (menu_ == menu)
        return;
    // Ids given out for the former menu's actions are kept, so an action that is in both menus
    // keeps its number.
    menu_ = menu;
    // The marks belong to the former menu's showing. With them gone, a late "closed" from the host
    // emits no aboutToHide.
    open_.clear();
    if (menu)
        watch(menu);
    // Also announced for a null menu: the host then fetches a root entry without children.
    changed();
}

// For example "&Save_as && more" becomes "_Save__as & more": the first "&" has a letter after it
// and turns into "_", the written "_" is doubled, and the pair "&&" shrinks to one "&".
QString DBusMenuExporter::label(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                // Skips the second "&" of the pair, which would otherwise be read as a mnemonic
                // mark of its own.
                ++i;
            } else if (i + 1 < text.size()) {
                // Reached only when a character follows; a lone "&" at the very end marks nothing
                // and is dropped.
                out += QLatin1Char('_');
            }
        } else if (c == QLatin1Char('_')) {
            out += QStringLiteral("__");
        } else {
            out += c;
        }
    }
    return out;
}

// Gives an action its number on first sight and the same one from then on. Numbers start at 1, as
// 0 is the root, and are not reused, so an id the host still remembers does not come to mean
// another action.
int DBusMenuExporter::idOf(QAction* action)
{
    if (const auto found = ids_.constFind(action); found != ids_.constEnd())
        return *found;
    const int id = nextId_++;
    ids_.insert(action, id);
    actions_.insert(id, action);
    // Both tables are cleaned when the action dies. A stale key in ids_ would pass the old number
    // to a new action allocated at the same address. The pointer serves only as a key here, since
    // the QAction part is already destroyed.
    connect(action, &QObject::destroyed, this, [this, id](QObject* gone) {
        ids_.remove(gone);
        actions_.remove(id);
    });
    return id;
}

// An id that was never given out yields a null QPointer, so the result is null for it as well as
// for a destroyed action.
QAction* DBusMenuExporter::actionOf(int id) const { return actions_.value(id).data(); }

// Null covers an unknown id, a plain entry, and a root whose menu is unset or already destroyed.
QMenu* DBusMenuExporter::menuOf(int id) const
{
    if (id == 0)
        return menu_;
    QAction* action = actionOf(id);
    return action ? action->menu() : nullptr;
}

// Puts the event filter on a menu and on the submenus below it, once for each menu.
void DBusMenuExporter::watch(QMenu* menu)
{
    if (watched_.contains(menu))
        return;
    // Entered before the recursion, so a submenu reached a second time, or through a cycle, stops
    // at the test above.
    watched_.insert(menu);
    menu->installEventFilter(this);
    // Without this, a new menu at the same address would pass for watched and get no filter. The
    // cast pointer is compared, not dereferenced.
    connect(menu, &QObject::destroyed, this, [this](QObject* gone) {
        watched_.remove(static_cast<QMenu*>(gone));
        open_.remove(static_cast<QMenu*>(gone));
    });
    for (QAction* action : menu->actions())
        if (QMenu* submenu = action->menu())
            watch(submenu);
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
        // A submenu can arrive with a new action or be set on an existing one, which shows as
        // ActionChanged; either way its own changes must be followed from now on.
        if (QMenu* submenu = static_cast<QActionEvent*>(event)->action()->menu())
            watch(submenu);
        changed();
        break;
    case QEvent::ActionRemoved:
        changed();
        break;
    default:
        break;
    }
    // The filter only observes; the menu still gets the event.
    return QDBusVirtualObject::eventFilter(watched, event);
}

void DBusMenuExporter::changed()
{
    // Counted for each change, even while an announcement is pending, because aboutToShow()
    // compares the number before and after. Three actions added at revision 5 make it 8, and the
    // single signal carries 8.
    ++revision_;
    if (announcing_)
        return;
    announcing_ = true;
    // A rebuild changes many entries at once: the host hears of it once.
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the started_ test: were it left set while the object is off the bus, no
        // change after a later start() would be announced.
        announcing_ = false;
        if (!started_)
            return;
        QDBusMessage signal = QDBusMessage::createSignal(path_, QString::fromLatin1(interfaceName), QStringLiteral("LayoutUpdated"));
        // The 0 names the root as the changed parent, so the whole layout counts as changed. The
        // arguments must stay uint and int to match the signal's declared types.
        signal << revision_ << 0;
        bus_.send(signal);
    }, Qt::QueuedConnection);
}

// Collects what applies to the entry, then narrows it to the names asked for. An unknown id gives
// an empty map.
QVariantMap DBusMenuExporter::properties(int id, const QStringList& names)
{
    QVariantMap all;
    if (id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (QAction* action = actionOf(id)) {
        if (action->isSeparator()) {
            all.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            all.insert(QStringLiteral("label"), label(action->text()));
            if (!action->icon().isNull())
                all.insert(QStringLiteral("icon-data"), png(action->icon()));
            if (action->isCheckable()) {
                // An action in an exclusive group is shown as a radio button, a checkable one
                // outside such a group as a check mark.
                all.insert(QStringLiteral("toggle-type"),
                           action->actionGroup() && action->actionGroup()->isExclusive() ? QStringLiteral("radio")
                                                                                         : QStringLiteral("checkmark"));
                // Sent as the integer 1 or 0, which the protocol expects here, not as a boolean.
                all.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
            }
            if (action->menu())
                all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        }
        all.insert(QStringLiteral("enabled"), action->isEnabled());
        all.insert(QStringLiteral("visible"), action->isVisible());
    }
    // An empty list of names asks for all properties, not for none.
    if (names.isEmpty())
        return all;
    QVariantMap chosen;
    for (const QString& name : names)
        if (all.contains(name))
            chosen.insert(name, all.value(name));
    return chosen;
}

// depth is the number of levels still to go down, and a negative one means no limit. With depth 1
// at the root, the root's actions are listed with depth 0 and so come without their own children.
// idOf() is called from here alone, so known() accepts an action's id only once a layout has
// carried it.
MenuLayout DBusMenuExporter::layout(int id, int depth, const QStringList& names)
{
    MenuLayout entry{id, properties(id, names), {}};
    QMenu* menu = menuOf(id);
    if (!menu || depth == 0)
        return entry;
    // Returns at once for a menu already watched; otherwise the host would hold entries whose
    // changes it never hears of.
    watch(menu);
    for (QAction* action : menu->actions())
        entry.children << layout(idOf(action), depth < 0 ? -1 : depth - 1, names);
    return entry;
}

bool DBusMenuExporter::aboutToShow(int id)
{
    QMenu* menu = menuOf(id);
    if (!menu)
        return false;
    // Each time: its owner may rebuild the menu before each showing.
    const uint before = revision_;
    // Marks the menu open, so that an "opened" event following this call does not emit aboutToShow
    // a second time.
    open_.insert(menu);
    emit menu->aboutToShow();
    // Slots connected directly have run by now, and their edits went through the event filter to
    // changed(). A refill that takes revision_ from 7 to 12 gives true; a menu left alone gives
    // false.
    return revision_ != before;
}

void DBusMenuExporter::event(int id, const QString& name)
{
    if (name == QLatin1String("clicked")) {
        // Held weakly, as the action may be destroyed before the queued call runs.
        QPointer<QAction> action = actionOf(id);
        // After the reply: what the action starts may run an event loop of its own.
        QMetaObject::invokeMethod(this, [action] {
            // Tested now rather than on arrival: the action may have been disabled or hidden since
            // the host drew it.
            if (action && action->isEnabled() && action->isVisible())
                action->trigger();
        }, Qt::QueuedConnection);
        return;
    }
    QMenu* menu = menuOf(id);
    if (!menu)
        return;
    // AboutToShow may have opened the menu already; only the first of the two emits here.
    if (name == QLatin1String("opened") && !open_.contains(menu)) {
        open_.insert(menu);
        emit menu->aboutToShow();
    } else if (name == QLatin1String("closed") && open_.remove(menu)) {
        // remove() is true only for a menu marked open, so a "closed" without an opening, or a
        // repeated one, emits nothing.
        emit menu->aboutToHide();
    }
}

QString DBusMenuExporter::introspect(const QString&) const { return QString::fromLatin1(kMenuInterfaceXml); }

// Returns true once the message is answered; on false QtDBus sends the caller an error. The two
// standard interfaces are told apart by interface name, the menu's own methods by member and
// argument count, and that count is checked before args is indexed.
bool DBusMenuExporter::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    const auto reply = [&](const QList<QVariant>& values) {
        connection.send(message.createReply(values));
        return true;
    };
    const auto unknown = [&](int id) {
        connection.send(message.createErrorReply(QStringLiteral("com.canonical.dbusmenu.Error.UnknownId"),
                                                 QStringLiteral("no menu entry %1").arg(id)));
        return true;
    };
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
        return reply({QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                                     "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\"><node>") +
                      QString::fromLatin1(kMenuInterfaceXml) + QStringLiteral("</node>")});
    }
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        QVariantMap all{{QStringLiteral("Version"), kVersion},
                        {QStringLiteral("TextDirection"),
                         QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr")},
                        {QStringLiteral("Status"), QStringLiteral("normal")},
                        {QStringLiteral("IconThemePath"), QStringList()}};
        if (member == QLatin1String("GetAll"))
            return reply({all});
        // Get is declared to return a variant, so the value is wrapped in a QDBusVariant; sent
        // bare, it would go out with its own type.
        if (member == QLatin1String("Get") && args.size() == 2 && all.contains(args[1].toString()))
            return reply({QVariant::fromValue(QDBusVariant(all.value(args[1].toString())))});
        return false;
    }
    if (member == QLatin1String("GetLayout") && args.size() == 3) {
        const int id = args[0].toInt();
        if (!known(id))
            return unknown(id);
        // Building the layout does not raise revision_, so the number and the tree belong
        // together.
        return reply({QVariant::fromValue(revision_), QVariant::fromValue(layout(id, args[1].toInt(), args[2].toStringList()))});
    }
    if (member == QLatin1String("GetGroupProperties") && args.size() == 2) {
        MenuItemPropertiesList items;
        // Ids that are not known are left out of the answer, since this method has no list for
        // errors.
        for (int id : intList(args[0]))
            if (known(id))
                items << MenuItemProperties{id, properties(id, args[1].toStringList())};
        return reply({QVariant::fromValue(items)});
    }
    if (member == QLatin1String("GetProperty") && args.size() == 2) {
        const int id = args[0].toInt();
        if (!known(id))
            return unknown(id);
        return reply({QVariant::fromValue(QDBusVariant(properties(id, {}).value(args[1].toString())))});
    }
    if (member == QLatin1String("Event") && args.size() == 4) {
        const int id = args[0].toInt();
        if (!known(id))
            return unknown(id);
        // The reply goes first because "opened" and "closed" run the menu's slots directly inside
        // event(), and the host should not wait for them.
        reply({});
        event(id, args[1].toString());
        return true;
    }
    if (member == QLatin1String("EventGroup") && args.size() == 1) {
        QList<int> errors;
        QList<std::pair<int, QString>> events;
        // The a(isvu) list has no registered type, so it is read field by field. data and
        // timestamp must be read too, though nothing uses them, to keep the stream in step with
        // the structure.
        const QDBusArgument list = args[0].value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            int id = 0;
            QString name;
            QDBusVariant data;
            uint timestamp = 0;
            list.beginStructure();
            list >> id >> name >> data >> timestamp;
            list.endStructure();
            if (known(id))
                events.push_back({id, name});
            else
                errors << id;
        }
        list.endArray();
        reply({QVariant::fromValue(errors)});
        // Run only after the whole list is read and answered, so slots that change the menus
        // cannot affect which ids were reported as errors.
        for (const auto& [id, name] : events)
            event(id, name);
        return true;
    }
    if (member == QLatin1String("AboutToShow") && args.size() == 1) {
        const int id = args[0].toInt();
        if (!known(id))
            return unknown(id);
        // Here the slots run before the reply, as the answer depends on what they changed.
        return reply({aboutToShow(id)});
    }
    if (member == QLatin1String("AboutToShowGroup") && args.size() == 1) {
        QList<int> updates;
        QList<int> errors;
        // An unknown id does not fail the group. For ids 0 and 99, with the root rebuilt and 99
        // unknown, updates holds 0 and errors holds 99.
        for (int id : intList(args[0])) {
            if (!known(id))
                errors << id;
            else if (aboutToShow(id))
                updates << id;
        }
        return reply({QVariant::fromValue(updates), QVariant::fromValue(errors)});
    }
    return false;
}

}  // namespace platform::statusnotifier

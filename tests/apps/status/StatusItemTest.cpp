// The agent's tray item on a session bus of the test's own with a fake tray watcher: no button
// until a watcher appears, then one (told once, a restarted watcher gets the item again without
// a second telling); its icon at the tray's sizes; a host's click opens its menu; hidden, it
// leaves the bus.
#include "apps/status/StatusItem.h"
#include "platform/statusnotifier/DBusMenuTypes.h"
#include "platform/statusnotifier/StatusNotifierItem.h"
#include "support/DBusCallServingEvents.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessEventsUntil.h"
#include "support/QtApplication.h"

#include <gtest/gtest.h>

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

#include <chrono>
#include <memory>
#include <set>
#include <vector>

namespace {

using platform::statusnotifier::IconPixmaps;
using platform::statusnotifier::StatusNotifierItem;
using quiven::status::StatusItem;
using quiven::test::FakeStatusNotifierWatcher;
using quiven::test::processEventsUntil;
using namespace std::chrono_literals;

TEST(StatusItemTray, TakesItsButtonFromATrayThatAppearsLater)
{
    // Before this process first reaches the session bus: the watcher's name is ours alone.
    if (!quiven::test::PrivateSessionBus::start())
        GTEST_SKIP() << "no dbus-daemon";
    quiven::test::ensureKeptQtApplication<QApplication>();
    const QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("test-tray-host"));
    ASSERT_TRUE(host.isConnected());
    platform::statusnotifier::registerTypes();

    StatusItem item(StatusItem::Kind::tray);
    StatusNotifierItem* tray = item.trayItem();
    ASSERT_NE(tray, nullptr);
    int appeared = 0;
    QObject::connect(&item, &StatusItem::buttonAppeared, [&] { ++appeared; });
    EXPECT_FALSE(item.hasButton());
    QMenu menu;
    menu.addAction(QStringLiteral("Launch"));
    int opened = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { ++opened; });
    item.setMenu(&menu);
    item.setVisible(true);
    item.setImage(QStringLiteral("qv_menu"));

    auto watcher = std::make_unique<FakeStatusNotifierWatcher>();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(processEventsUntil([&] { return appeared == 1 && tray->isRegistered(); }, 60s));
    EXPECT_TRUE(item.hasButton());
    EXPECT_EQ(watcher->items, std::vector<QString>{tray->serviceName()});

    watcher.reset();
    ASSERT_TRUE(processEventsUntil([&] { return !tray->watcherPresent(); }, 60s));
    watcher = std::make_unique<FakeStatusNotifierWatcher>();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(processEventsUntil([&] { return tray->isRegistered(); }, 60s));
    EXPECT_EQ(watcher->items, std::vector<QString>{tray->serviceName()});
    EXPECT_EQ(appeared, 1);
    EXPECT_TRUE(item.hasButton());

    // The icon at every size a tray picks from, drawn.
    QDBusMessage get = QDBusMessage::createMethodCall(tray->serviceName(), QString::fromLatin1(StatusNotifierItem::itemPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(StatusNotifierItem::itemInterface) << QStringLiteral("IconPixmap");
    const QDBusMessage reply = quiven::test::callServingEvents(host, get);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    IconPixmaps pixmaps;
    qvariant_cast<QDBusArgument>(qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant()) >> pixmaps;
    std::set<int> sides;
    for (const auto& pixmap : pixmaps) {
        EXPECT_EQ(pixmap.width, pixmap.height);
        EXPECT_EQ(pixmap.bytes.size(), pixmap.width * pixmap.height * 4);
        EXPECT_NE(pixmap.bytes.count('\0'), pixmap.bytes.size()) << pixmap.width;
        sides.insert(pixmap.width);
    }
    EXPECT_EQ(sides, (std::set<int>{16, 22, 24, 32, 48, 64}));

    // A host's click on the item opens its menu, as a click on a menu bar's item does.
    QDBusMessage activate = QDBusMessage::createMethodCall(tray->serviceName(), QString::fromLatin1(StatusNotifierItem::itemPath),
                                                           QString::fromLatin1(StatusNotifierItem::itemInterface), QStringLiteral("Activate"));
    activate << 10 << 10;
    EXPECT_EQ(quiven::test::callServingEvents(host, activate).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(processEventsUntil([&] { return menu.isVisible(); }, 60s));
    EXPECT_EQ(opened, 1);
    menu.close();

    item.setVisible(false);
    EXPECT_FALSE(host.interface()->isServiceRegistered(tray->serviceName()).value());
    item.setVisible(true);
    EXPECT_TRUE(host.interface()->isServiceRegistered(tray->serviceName()).value());
}

TEST(StatusItemTray, WithoutAWatcherTheQtTrayIconStandsInUntilOneAppears)
{
    if (!quiven::test::PrivateSessionBus::start())
        GTEST_SKIP() << "no dbus-daemon";
    quiven::test::ensureKeptQtApplication<QApplication>();
    platform::statusnotifier::registerTypes();
    ASSERT_TRUE(processEventsUntil([] {
        return !QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(StatusItem::trayHostService)).value();
    }, 60s));

    StatusItem item(StatusItem::Kind::tray);
    QMenu menu;
    menu.addAction(QStringLiteral("Launch"));
    item.setMenu(&menu);
    item.setImage(QStringLiteral("qv_menu"));
    item.setToolTip(QStringLiteral("Dorvex: OK"));
    item.setVisible(true);
    QSystemTrayIcon* fallback = item.fallbackItem();
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fallback->isVisible());
    EXPECT_EQ(fallback->contextMenu(), &menu);
    EXPECT_FALSE(fallback->icon().isNull());
    EXPECT_TRUE(fallback->toolTip().endsWith(QStringLiteral("\nDorvex: OK"))) << fallback->toolTip().toStdString();
    // Its button is the system tray's, where there is one.
    EXPECT_EQ(item.hasButton(), QSystemTrayIcon::isSystemTrayAvailable());

    // A watcher that comes takes the item over: one icon, not two.
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(processEventsUntil([&] { return item.trayItem()->isRegistered(); }, 60s));
    EXPECT_EQ(item.fallbackItem(), nullptr);
    EXPECT_TRUE(item.hasButton());
}

}  // namespace

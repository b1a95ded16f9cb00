// The tray item and its D-Bus menu as a tray host sees them: called over a session bus of the
// test process's own from a connection of their own, with a fake watcher that starts, stops and
// restarts.
#include "platform/statusnotifier/DBusMenuExporter.h"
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
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>
#include <QtGui/QAction>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using platform::statusnotifier::DBusMenuExporter;
using platform::statusnotifier::IconPixmap;
using platform::statusnotifier::IconPixmaps;
using platform::statusnotifier::MenuLayout;
using platform::statusnotifier::StatusNotifierItem;
using platform::statusnotifier::ToolTip;
using quiven::test::FakeStatusNotifierWatcher;
using quiven::test::processEventsUntil;
using namespace std::chrono_literals;

constexpr const char* kMenuPath = "/TestMenu";
// The interface name has to match the exporter's exactly, for the calls as well as for the
// LayoutUpdated subscription.
constexpr const char* kDBusMenu = "com.canonical.dbusmenu";

// Records the layout revisions a host is told of.
class LayoutListener : public QObject {
    Q_OBJECT
public:
    std::vector<uint> revisions;
public slots:
    // QDBusConnection finds this slot by its written signature, so the parameter types must agree
    // with the SLOT text below and with the signal. The second argument is not needed here.
    void layoutUpdated(uint revision, int) { revisions.push_back(revision); }
};

class StatusNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Before this process first reaches the session bus: the watcher's name is ours alone.
        if (!quiven::test::PrivateSessionBus::start())
            GTEST_SKIP() << "no dbus-daemon";
        // QMenu is a widget and cannot be made without a QApplication.
        quiven::test::ensureKeptQtApplication<QApplication>();
        // A named connection is separate from sessionBus(), which the exporter uses, so the calls
        // cross the bus as those of another program would.
        host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("test-tray-host"));
        ASSERT_TRUE(host.isConnected());
        // The D-Bus types must be known to Qt before a layout, pixmap or tooltip is sent or read.
        platform::statusnotifier::registerTypes();
    }

    // The reply, with this thread serving the objects under test meanwhile.
    QDBusMessage call(const QDBusMessage& message) const { return quiven::test::callServingEvents(host, message); }
    // The exporter tests claim no service name, so the menu is addressed by the unique name of
    // this process's session bus connection. An item's own menu has another path and is not
    // reached through this helper.
    QDBusMessage menuCall(const QString& member, const QList<QVariant>& arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                              QString::fromLatin1(kMenuPath), QString::fromLatin1(kDBusMenu), member);
        message.setArguments(arguments);
        return call(message);
    }
    MenuLayout layout() const
    {
        // Parent 0 is the root, depth -1 asks for all levels and an empty list for all properties.
        // The reply holds the revision first and the layout second.
        const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), {0, -1, QStringList()});
        MenuLayout root;
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // After an error reply the root stays empty, so the callers' checks on the number of
        // entries fail without reading a missing argument.
        if (reply.arguments().size() == 2)
            qvariant_cast<QDBusArgument>(reply.arguments()[1]) >> root;
        return root;
    }
    QVariant itemProperty(const StatusNotifierItem& item, const char* name) const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(item.serviceName(), QString::fromLatin1(StatusNotifierItem::itemPath),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QString::fromLatin1(StatusNotifierItem::itemInterface) << QString::fromLatin1(name);
        const QDBusMessage reply = call(get);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << name << ": " << reply.errorMessage().toStdString();
        // Properties.Get wraps its value in a variant, which is taken off here. Structured values
        // such as pixmaps and tooltips are still a QDBusArgument then, and the caller reads them
        // out with >>.
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
    }
    bool owned(const QString& name) const { return host.interface()->isServiceRegistered(name).value(); }

    // QDBusConnection has no default constructor. The empty name gives an unconnected one that
    // SetUp replaces.
    QDBusConnection host{QString()};
};

TEST(DBusMenuLabel, MnemonicsAndWrittenMarks)
{
    // "&" marks the shortcut letter in Qt and "_" does so in the D-Bus menu, so a written
    // underscore is doubled. In "&&&x" the first two become one written "&" and the third marks
    // the x, giving "&_x". A mark with no letter after it is dropped.
    struct Case {
        const char* text;
        const char* label;
    } cases[] = {
        {"Disconnect All", "Disconnect All"},
        {"&Open", "_Open"},
        {"Tom && Jerry", "Tom & Jerry"},
        {"snake_case", "snake__case"},
        {"&&&x", "&_x"},
        {"trailing &", "trailing "},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DBusMenuExporter::label(QString::fromUtf8(c.text)), QString::fromUtf8(c.label)) << c.text;
}

TEST(IconPixmapBytes, EachPixelAlphaRedGreenBlueInThatOrder)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    // qRgba takes red, green, blue and then alpha, while the expected bytes begin with alpha: ff
    // 11 22 33. A plain copy of the image's memory would give 33 22 11 ff on a little-endian
    // machine.
    image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0xff));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const IconPixmap pixmap = IconPixmap::fromImage(image);
    EXPECT_EQ(pixmap.width, 2);
    EXPECT_EQ(pixmap.height, 1);
    // Two pixels of four bytes each. The literals are joined, and the split only shows where the
    // second pixel starts.
    EXPECT_EQ(pixmap.bytes, QByteArray::fromHex("ff112233" "00000000"));
}

// The entries as a host reads them: labels, separators, disabled and hidden entries, icons and
// a submenu with its own entries.
TEST_F(StatusNotifierTest, TheLayoutListsEveryEntryWithItsProperties)
{
    QMenu menu;
    // The checks below go by position: Launch 0, the separator 1, A && B 2, Hidden 3, Badged 4,
    // Device 5 and Checked 6.
    menu.addAction(QStringLiteral("Launch"));
    menu.addSeparator();
    QAction* disabled = menu.addAction(QStringLiteral("A && B"));
    disabled->setEnabled(false);
    QAction* hidden = menu.addAction(QStringLiteral("Hidden"));
    hidden->setVisible(false);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    menu.addAction(QIcon(red), QStringLiteral("Badged"));
    auto* submenu = new QMenu(&menu);
    submenu->addAction(QStringLiteral("Usage"));
    // addMenu returns the submenu's own action, whose text is the label that the host sees. It
    // does not take ownership, which is why the submenu was given the menu as its parent.
    QAction* device = menu.addMenu(submenu);
    device->setText(QStringLiteral("Device"));
    QAction* checked = menu.addAction(QStringLiteral("Checked"));
    checked->setCheckable(true);
    checked->setChecked(true);

    // Declared after the menu, the exporter is destroyed before it and does not outlive the menu
    // it was given.
    DBusMenuExporter exporter(QDBusConnection::sessionBus(), QString::fromLatin1(kMenuPath));
    exporter.setMenu(&menu);
    ASSERT_TRUE(exporter.start());
    const MenuLayout root = layout();
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    // Seven entries, since the hidden one is still listed and marked as not visible. Later
    // positions would shift if it were left out.
    ASSERT_EQ(root.children.size(), 7);
    const auto prop = [&](int index, const char* name) { return root.children[index].properties.value(QString::fromLatin1(name)); };
    EXPECT_EQ(prop(0, "label").toString(), QStringLiteral("Launch"));
    EXPECT_TRUE(prop(0, "enabled").toBool());
    // An entry without an icon must lack the key altogether, so the test asks for the key and not
    // for an empty value.
    EXPECT_FALSE(root.children[0].properties.contains(QStringLiteral("icon-data")));
    EXPECT_EQ(prop(1, "type").toString(), QStringLiteral("separator"));
    EXPECT_EQ(prop(2, "label").toString(), QStringLiteral("A & B"));
    EXPECT_FALSE(prop(2, "enabled").toBool());
    EXPECT_FALSE(prop(3, "visible").toBool());
    // The icon travels as PNG data. It is decoded again and a pixel near the middle is compared
    // with the fill colour.
    EXPECT_TRUE(QImage::fromData(prop(4, "icon-data").toByteArray(), "PNG").pixelColor(8, 8) == QColor(Qt::red));
    EXPECT_EQ(prop(5, "children-display").toString(), QStringLiteral("submenu"));
    ASSERT_EQ(root.children[5].children.size(), 1);
    EXPECT_EQ(root.children[5].children[0].properties.value(QStringLiteral("label")).toString(), QStringLiteral("Usage"));
    EXPECT_EQ(prop(6, "toggle-type").toString(), QStringLiteral("checkmark"));
    EXPECT_EQ(prop(6, "toggle-state").toInt(), 1);

    // One level only, and only the properties asked for.
    const QDBusMessage shallow = menuCall(QStringLiteral("GetLayout"), {0, 1, QStringList{QStringLiteral("label")}});
    MenuLayout top;
    qvariant_cast<QDBusArgument>(shallow.arguments().value(1)) >> top;
    ASSERT_EQ(top.children.size(), 7);
    // Depth 1 reaches the root's entries and stops there: Device is listed, but Usage inside it is
    // not.
    EXPECT_TRUE(top.children[5].children.isEmpty());
    // The whole list of keys is compared, so any property sent without being asked for fails the
    // test.
    EXPECT_EQ(top.children[2].properties.keys(), QStringList{QStringLiteral("label")});

    // No entry has this id. The host must get an error and not an empty layout that it could take
    // for a real one.
    const QDBusMessage unknown = menuCall(QStringLiteral("GetLayout"), {4711, -1, QStringList()});
    EXPECT_EQ(unknown.type(), QDBusMessage::ErrorMessage);
}

// A host's opening reaches the menu's owner each time (it rebuilds the menu then), a click
// triggers the entry after its reply, a disabled entry never; closing is told once.
TEST_F(StatusNotifierTest, OpeningClickingAndClosingReachTheMenu)
{
    QMenu menu;
    QAction* launch = menu.addAction(QStringLiteral("Launch"));
    QAction* disabled = menu.addAction(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    int shown = 0;
    int hidden = 0;
    // Holds the entry made at the last showing, so that the next showing can delete it.
    std::vector<QAction*> rebuilt;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        ++shown;
        // The owner's rebuild before each showing.
        for (QAction* action : rebuilt)
            delete action;
        // Deleting an action also takes it out of the menu, so one Device entry remains however
        // often the menu is shown. Its number tells which showing made it.
        rebuilt = {menu.addAction(QStringLiteral("Device %1").arg(shown))};
    });
    QObject::connect(&menu, &QMenu::aboutToHide, [&] { ++hidden; });
    int launched = 0;
    int refused = 0;
    QObject::connect(launch, &QAction::triggered, [&] { ++launched; });
    QObject::connect(disabled, &QAction::triggered, [&] { ++refused; });

    DBusMenuExporter exporter(QDBusConnection::sessionBus(), QString::fromLatin1(kMenuPath));
    exporter.setMenu(&menu);
    ASSERT_TRUE(exporter.start());

    const QDBusMessage first = menuCall(QStringLiteral("AboutToShow"), {0});
    // A true answer tells the host that the layout has changed and should be fetched again.
    EXPECT_TRUE(first.arguments().value(0).toBool());
    menuCall(QStringLiteral("Event"), {0, QStringLiteral("opened"), QVariant::fromValue(QDBusVariant(0)), 0u});
    menuCall(QStringLiteral("AboutToShow"), {0});
    // Three messages make two showings: the opened event that follows AboutToShow must not run the
    // owner's rebuild a second time.
    EXPECT_EQ(shown, 2);
    MenuLayout root = layout();
    // Launch, Disabled and the newest Device entry. The one from the first showing is gone, from
    // the exported layout too.
    ASSERT_EQ(root.children.size(), 3);
    EXPECT_EQ(root.children[2].properties.value(QStringLiteral("label")).toString(), QStringLiteral("Device 2"));

    // The ids come from the layout just read, as a host would get them. The test assumes nothing
    // about how they are given out.
    const int launchId = root.children[0].id;
    const int disabledId = root.children[1].id;
    const QVariant none = QVariant::fromValue(QDBusVariant(0));
    menuCall(QStringLiteral("Event"), {launchId, QStringLiteral("clicked"), none, 0u});
    menuCall(QStringLiteral("Event"), {disabledId, QStringLiteral("clicked"), none, 0u});
    // The reply to the click can arrive before the action is triggered, so events are processed
    // until the count changes.
    EXPECT_TRUE(processEventsUntil([&] { return launched == 1; }));
    EXPECT_EQ(refused, 0);

    menuCall(QStringLiteral("Event"), {0, QStringLiteral("closed"), none, 0u});
    menuCall(QStringLiteral("Event"), {0, QStringLiteral("closed"), none, 0u});
    // The host said closed twice after one open period, and the owner hears aboutToHide once.
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(menuCall(QStringLiteral("Event"), {4711, QStringLiteral("clicked"), none, 0u}).type(), QDBusMessage::ErrorMessage);
    // A click's trigger is queued before the next call is answered.
    layout();
    // The round trip just made gives a late trigger the time to arrive, so the counts now show
    // that one click launched once and the disabled entry stayed silent.
    EXPECT_EQ(launched, 1);
    EXPECT_EQ(refused, 0);
}

// Many changes in one turn of the event loop are one new layout for the host.
TEST_F(StatusNotifierTest, ChangesAreAnnouncedOnceAsANewRevision)
{
    QMenu menu;
    QAction* first = menu.addAction(QStringLiteral("First"));
    DBusMenuExporter exporter(QDBusConnection::sessionBus(), QString::fromLatin1(kMenuPath));
    exporter.setMenu(&menu);
    ASSERT_TRUE(exporter.start());
    // Whatever the start announced went out before a call is answered.
    layout();
    // Read after the round trip above, so the announcement expected below must carry a higher
    // number than anything sent at the start.
    const uint before = exporter.revision();
    LayoutListener listener;
    ASSERT_TRUE(host.connect(QDBusConnection::sessionBus().baseService(), QString::fromLatin1(kMenuPath), QString::fromLatin1(kDBusMenu),
                             QStringLiteral("LayoutUpdated"), &listener, SLOT(layoutUpdated(uint, int))));
    // The match rule is in place once a call made after it has been answered.
    layout();

    // These three changes run without returning to the event loop, so the exporter can gather them
    // into one announcement.
    first->setText(QStringLiteral("Renamed"));
    menu.addAction(QStringLiteral("Second"));
    menu.addSeparator();
    ASSERT_TRUE(processEventsUntil([&] { return !listener.revisions.empty(); }));
    // Announcements go out before the answer to a later call.
    EXPECT_EQ(layout().children.size(), 3);
    // The layout call above was answered after all pending announcements, so a second one would
    // already be in the list.
    ASSERT_EQ(listener.revisions.size(), 1u);
    EXPECT_GT(listener.revisions.front(), before);
    // The number sent is the exporter's current revision, with no further step between the signal
    // and the state it describes.
    EXPECT_EQ(listener.revisions.front(), exporter.revision());
}

// The item's properties as the host reads them: its menu, the icon at each size, the tooltip
// and the status; the host's click comes back as a signal.
TEST_F(StatusNotifierTest, TheItemShowsItsIconTooltipStatusAndMenu)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Launch"));
    // Like the exporter above, the item comes after the menu it is given and so goes first.
    StatusNotifierItem item(QStringLiteral("com.example.item"));
    item.setTitle(QStringLiteral("Example"));
    item.setToolTip(QStringLiteral("Example"), QStringLiteral("All well"));
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(Qt::red);
    QImage large(32, 32, QImage::Format_ARGB32);
    large.fill(Qt::blue);
    item.setIcon({small, large});
    item.setMenu(&menu);
    item.setStatus(StatusNotifierItem::Status::needsAttention);
    // The item is set up completely before it is shown, so the first host to read it finds the
    // final values.
    item.show();
    ASSERT_TRUE(owned(item.serviceName()));
    // The name carries the process id, and the part after the last dash is left open, so only the
    // beginning is compared.
    EXPECT_TRUE(item.serviceName().startsWith(QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid())));

    EXPECT_EQ(itemProperty(item, "Id").toString(), QStringLiteral("com.example.item"));
    EXPECT_EQ(itemProperty(item, "Title").toString(), QStringLiteral("Example"));
    // The status goes over the bus as a word, not as the enum's number.
    EXPECT_EQ(itemProperty(item, "Status").toString(), QStringLiteral("NeedsAttention"));
    EXPECT_EQ(itemProperty(item, "Category").toString(), QStringLiteral("ApplicationStatus"));
    EXPECT_TRUE(itemProperty(item, "ItemIsMenu").toBool());
    // The property gives an object path, which belongs to the item's own service. The GetLayout
    // call at the end of this test uses the same pair.
    EXPECT_EQ(qvariant_cast<QDBusObjectPath>(itemProperty(item, "Menu")).path(), QString::fromLatin1(StatusNotifierItem::menuPath));
    IconPixmaps pixmaps;
    qvariant_cast<QDBusArgument>(itemProperty(item, "IconPixmap")) >> pixmaps;
    // Each image stays a pixmap of its own, in the order given to setIcon, so the host can choose
    // the size that suits it.
    ASSERT_EQ(pixmaps.size(), 2);
    EXPECT_EQ(pixmaps[0].width, 16);
    // The first pixel of opaque red: alpha ff, red ff, green 00, blue 00. For the blue image the
    // same order gives ff0000ff.
    EXPECT_EQ(pixmaps[0].bytes.left(4), QByteArray::fromHex("ffff0000"));
    EXPECT_EQ(pixmaps[1].width, 32);
    // Four bytes for each pixel without padding between rows, so 32 * 32 * 4 = 4096.
    EXPECT_EQ(pixmaps[1].bytes.size(), 32 * 32 * 4);
    EXPECT_EQ(pixmaps[1].bytes.left(4), QByteArray::fromHex("ff0000ff"));
    ToolTip tip;
    qvariant_cast<QDBusArgument>(itemProperty(item, "ToolTip")) >> tip;
    EXPECT_EQ(tip.title, QStringLiteral("Example"));
    EXPECT_EQ(tip.text, QStringLiteral("All well"));

    // The point starts at 0, 0, so the value 12, 34 can only have come through the signal.
    QPoint clickedAt;
    QObject::connect(&item, &StatusNotifierItem::activated, [&](QPoint at) { clickedAt = at; });
    QDBusMessage activate = QDBusMessage::createMethodCall(item.serviceName(), QString::fromLatin1(StatusNotifierItem::itemPath),
                                                           QString::fromLatin1(StatusNotifierItem::itemInterface), QStringLiteral("Activate"));
    activate << 12 << 34;
    EXPECT_EQ(call(activate).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(processEventsUntil([&] { return clickedAt == QPoint(12, 34); }));

    // The menu is the one the item names.
    QDBusMessage get = QDBusMessage::createMethodCall(item.serviceName(), QString::fromLatin1(StatusNotifierItem::menuPath),
                                                      QString::fromLatin1(kDBusMenu), QStringLiteral("GetLayout"));
    // The same arguments as in layout(), written out here because the call goes to the item's
    // service and menu path.
    get << 0 << -1 << QStringList();
    const QDBusMessage reply = call(get);
    MenuLayout root;
    qvariant_cast<QDBusArgument>(reply.arguments().value(1)) >> root;
    ASSERT_EQ(root.children.size(), 1);
    EXPECT_EQ(root.children[0].properties.value(QStringLiteral("label")).toString(), QStringLiteral("Launch"));
}

// The watcher starts after the item, restarts, and the item is hidden and shown again: each
// time the watcher's name gains an owner a shown item registers again; a hidden one leaves the
// bus and registers nowhere.
TEST_F(StatusNotifierTest, TheItemRegistersWheneverTheWatcherAppears)
{
    StatusNotifierItem item(QStringLiteral("com.example.item"));
    // Two separate counts: appeared follows the watcher's name and registrations follows the
    // item's own success. They part company below, while the item is hidden.
    int appeared = 0;
    int registrations = 0;
    QObject::connect(&item, &StatusNotifierItem::watcherAppeared, [&] { ++appeared; });
    QObject::connect(&item, &StatusNotifierItem::registered, [&] { ++registrations; });
    EXPECT_FALSE(item.watcherPresent());
    item.show();
    // Showing the item without a watcher is no error. It stays unregistered and waits for one.
    EXPECT_FALSE(item.isRegistered());

    // Held by pointer so that the watcher can be destroyed and made anew in the middle of the
    // test, which is how it stops and restarts.
    auto watcher = std::make_unique<FakeStatusNotifierWatcher>();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(processEventsUntil([&] { return item.isRegistered(); }, 60s));
    EXPECT_EQ(watcher->items, std::vector<QString>{item.serviceName()});
    EXPECT_EQ(appeared, 1);
    EXPECT_TRUE(item.watcherPresent());

    // A restarted watcher knows nothing of the item: it is told again.
    watcher.reset();
    // The loss has to be noticed before the next watcher starts. Otherwise the wait for
    // isRegistered() could succeed at once on the old registration.
    ASSERT_TRUE(processEventsUntil([&] { return !item.watcherPresent(); }, 60s));
    EXPECT_FALSE(item.isRegistered());
    watcher = std::make_unique<FakeStatusNotifierWatcher>();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(processEventsUntil([&] { return item.isRegistered(); }, 60s));
    // The new watcher begins with an empty list, so this single entry proves a fresh registration
    // and also that it was made just once.
    EXPECT_EQ(watcher->items, std::vector<QString>{item.serviceName()});
    EXPECT_EQ(registrations, 2);

    item.hide();
    // Hiding gives up the bus name before hide() returns, as no events are processed in between.
    EXPECT_FALSE(owned(item.serviceName()));
    EXPECT_FALSE(item.isRegistered());
    watcher.reset();
    watcher = std::make_unique<FakeStatusNotifierWatcher>();
    ASSERT_TRUE(watcher->start());
    // The hidden item still follows the watcher's name. Waiting for the third appearance first
    // gives the empty list its meaning: the item knew of this watcher and did not register.
    ASSERT_TRUE(processEventsUntil([&] { return appeared == 3; }, 60s));
    EXPECT_TRUE(watcher->items.empty());

    // The watcher is already running, so this registration has to come from show() itself and not
    // from the watcher appearing.
    item.show();
    ASSERT_TRUE(processEventsUntil([&] { return item.isRegistered(); }, 60s));
    EXPECT_EQ(watcher->items, std::vector<QString>{item.serviceName()});
    EXPECT_TRUE(owned(item.serviceName()));
}

}  // namespace

#include "StatusNotifierTest.moc"

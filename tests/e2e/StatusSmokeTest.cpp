// quiven Status as a program against `quiven-sim serve` (the default scenario, both devices) on
// a temporary root and socket and `quiven-cloud-mock serve`, with its own defaults, keychain, log
// and application folders: the self test run offscreen draws its icon in both forms and its menu into the build's
// ui-shots/statusapp/ and quits with 0, the start line in the log store; SIGTERM ends a running
// agent with status 0; on an X display with a tray host's watcher on a session bus of the test's
// own, the agent's item registers and its menu, read over D-Bus, lists a device once it is plugged.
#include "support/DBusCallServingEvents.h"
#include "support/Daemon.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/MockEnvironments.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessEventsUntil.h"
#include "support/ProgramSmoke.h"
#include "support/QtApplication.h"
#include "support/SimDaemon.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtGui/QImage>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quiven::test::FakeStatusNotifierWatcher;

namespace {

class StatusSmoke : public quiven::test::ProgramSmoke {
protected:
    StatusSmoke() : ProgramSmoke("quiven-status-smoke") {}
    // The mock cloud as a daemon, every environment of the agent pointed at it.
    void SetUp() override
    {
        ProgramSmoke::SetUp();
        if (HasFatalFailure())
            return;
        cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--auth-port", "0", "--api-port", "0"});
        ASSERT_TRUE(quiven::test::pointEnvironmentsAtDaemon(cloud.first, (dir / "environments.json").string(),
                                                            quiven::test::kMockClientId))
            << cloud.first << [&] { ::kill(cloud.pid, SIGTERM); cloud.finish(); return cloud.errors; }();
    }
    void TearDown() override
    {
        if (cloud.pid > 0) {
            ::kill(cloud.pid, SIGTERM);
            cloud.finish();
        }
        ::unsetenv("QUIVEN_CLOUD_ENVIRONMENTS");
        ProgramSmoke::TearDown();
    }
    void start(QProcess& process, const QStringList& arguments) const { ProgramSmoke::start(process, QUIVEN_STATUS_EXE, arguments); }

    quiven::test::Daemon cloud;
};

// Whether the picture has more than one colour.
bool drawn(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

TEST_F(StatusSmoke, SelfTestDrawsItsIconAndMenuAndQuits)
{
    const fs::path shots = fs::path(QUIVEN_UI_SHOTS) / "statusapp";
    const char* const names[] = {"status-icon-normal", "status-icon-alert", "status-menu"};
    for (const char* name : names)
        fs::remove(shots / (std::string(name) + ".png"));
    QProcess process;
    start(process, {"-selfTest", QString::fromStdString(shots.string())});
    ASSERT_TRUE(process.waitForStarted(60000));
    ASSERT_TRUE(process.waitForFinished(240000)) << "did not finish";
    const std::string out = process.readAllStandardOutput().toStdString();
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(process.exitCode(), 0) << out << process.readAllStandardError().toStdString();
    for (const char* name : names) {
        const fs::path file = shots / (std::string(name) + ".png");
        EXPECT_NE(out.find("selfTest: wrote " + file.string()), std::string::npos) << out;
        EXPECT_TRUE(drawn(QImage(QString::fromStdString(file.string())))) << name;
    }
    EXPECT_TRUE(logged("started app com.quiven.app.login "));
}

// Offscreen there is no tray host: the agent says so and keeps running until told to end.
TEST_F(StatusSmoke, TerminateSignalEndsWithStatusZero)
{
    QProcess process;
    start(process, {});
    ASSERT_TRUE(process.waitForStarted(60000));
    for (int i = 0; i < 1200 && !logged("no status bar item button") && process.state() == QProcess::Running; ++i)
        process.waitForFinished(100);
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

// An alert shown and closed in the agent's own event loop leaves it running: it still ends
// with 0 when told to.
TEST_F(StatusSmoke, ClosingAnAlertKeepsItRunning)
{
    QProcess process;
    start(process, {"-alertCheck", "YES"});
    ASSERT_TRUE(process.waitForStarted(60000));
    std::string out;
    for (int i = 0; i < 2400 && out.find("alertCheck: closed") == std::string::npos && process.state() == QProcess::Running; ++i) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput().toStdString();
    }
    EXPECT_NE(out.find("alertCheck: shown"), std::string::npos) << out;
    ASSERT_NE(out.find("alertCheck: closed"), std::string::npos) << out << process.readAllStandardError().toStdString();
    ASSERT_EQ(process.state(), QProcess::Running);
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
}

// The labels of a D-Bus menu layout (id, properties, children) and of all its children.
void collectLabels(const QDBusArgument& layout, QStringList& labels)
{
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    if (properties.contains(QStringLiteral("label")))
        labels << properties.value(QStringLiteral("label")).toString();
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        collectLabels(qvariant_cast<QDBusArgument>(child.variant()), labels);
    }
    layout.endArray();
    layout.endStructure();
}

class StatusTray : public StatusSmoke {
protected:
    void SetUp() override
    {
        StatusSmoke::SetUp();
        if (HasFatalFailure())
            return;
        quiven::test::ensureQtApplication<QCoreApplication>();
        // Before this process first reaches the session bus: the watcher's name is ours alone.
        ASSERT_TRUE(quiven::test::PrivateSessionBus::start()) << "no dbus-daemon";
        // An X server of the test's own, on the first free display it finds.
        xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("640x480x24")});
        ASSERT_TRUE(xserver.waitForStarted(30000)) << "no Xvfb";
        // It writes the display's number once it listens.
        while (!xserver.canReadLine() && xserver.waitForReadyRead(60000)) {
        }
        ASSERT_TRUE(xserver.canReadLine()) << xserver.readAllStandardError().toStdString();
        const QString display = QString::fromLatin1(xserver.readLine()).trimmed();
        ASSERT_FALSE(display.isEmpty());
        for (auto& [name, value] : env)
            if (name == "QT_QPA_PLATFORM")
                value = "xcb";
        env.emplace_back("DISPLAY", ":" + display.toStdString());
        watcher = std::make_unique<FakeStatusNotifierWatcher>();
        ASSERT_TRUE(watcher->start());
    }
    void TearDown() override
    {
        watcher.reset();
        if (xserver.state() != QProcess::NotRunning) {
            xserver.terminate();
            xserver.waitForFinished(30000);
        }
        StatusSmoke::TearDown();
    }
    static bool sim(const std::string& command)
    {
        return quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " " + command + " 2>&1").status == 0;
    }
    // The reply to the call; the main thread serves the watcher meanwhile, which the agent may
    // ask while it answers.
    static QDBusMessage call(const QDBusMessage& message)
    {
        return quiven::test::callServingEvents(QDBusConnection::sessionBus(), message);
    }
    // The menu as a host opens it: told it is about to show, then its whole layout read.
    static QStringList openedMenu(const QString& service, const QString& path)
    {
        const QString interface = QStringLiteral("com.canonical.dbusmenu");
        QDBusMessage show = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("AboutToShow"));
        show << 0;
        call(show);
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetLayout"));
        get << 0 << -1 << QStringList();
        const QDBusMessage reply = call(get);
        QStringList labels;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            collectLabels(qvariant_cast<QDBusArgument>(reply.arguments()[1]), labels);
        return labels;
    }
    static bool lists(const QStringList& labels, const char* name)
    {
        return std::any_of(labels.begin(), labels.end(), [&](const QString& l) { return l.contains(QString::fromUtf8(name)); });
    }

    QProcess xserver;
    std::unique_ptr<FakeStatusNotifierWatcher> watcher;
};

TEST_F(StatusTray, ItemRegistersAndItsMenuListsAPluggedDevice)
{
    constexpr const char* kTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";
    ASSERT_TRUE(sim(std::string("unplug --device ") + kTessuk));
    QProcess process;
    start(process, {});
    ASSERT_TRUE(process.waitForStarted(60000));
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return !watcher->items.empty() || process.state() != QProcess::Running; },
                                                 std::chrono::seconds(120)));
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    ASSERT_EQ(watcher->items.size(), 1u);
    const QString service = watcher->items.front();
    const size_t asked = watcher->askers.size();
    EXPECT_FALSE(logged("no status bar item button"));

    // The item names its menu's object.
    QDBusMessage ask = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage menuPath = call(ask);
    ASSERT_EQ(menuPath.type(), QDBusMessage::ReplyMessage) << menuPath.errorMessage().toStdString();
    const QString path = qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(menuPath.arguments().value(0)).variant()).path();
    ASSERT_FALSE(path.isEmpty());

    QStringList labels;
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return lists(labels = openedMenu(service, path), "Dorvex"); },
                                                 std::chrono::seconds(120)))
        << labels.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(lists(labels, "Check for Updates…")) << labels.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(lists(labels, "Disconnect All"));
    EXPECT_FALSE(lists(labels, "Tessuk"));

    ASSERT_TRUE(sim(std::string("plug --device ") + kTessuk));
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return lists(labels = openedMenu(service, path), "Tessuk"); },
                                                 std::chrono::seconds(120)))
        << labels.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(lists(labels, "Dorvex"));
    // After its item registered the agent asked the host once, at the end of its launch: redrawing
    // its icon and menu never waits on the host.
    EXPECT_LE(watcher->askers.size(), asked + 1) << watcher->askers.size() - asked;

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

// The tray starts after the agent (a desktop still starting): the agent runs hidden until the
// watcher's name appears, then its item registers and its menu lists the devices; a restarted
// watcher gets the item again.
TEST_F(StatusTray, ItemRegistersWithATrayThatStartsLater)
{
    watcher.reset();
    QProcess process;
    start(process, {});
    ASSERT_TRUE(process.waitForStarted(60000));
    ASSERT_TRUE(quiven::test::processEventsUntil(
        [&] { return logged("no status bar item button") || process.state() != QProcess::Running; }, std::chrono::seconds(120)));
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();

    watcher = std::make_unique<FakeStatusNotifierWatcher>();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return !watcher->items.empty() || process.state() != QProcess::Running; },
                                                 std::chrono::seconds(120)));
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    ASSERT_EQ(watcher->items.size(), 1u);
    const QString service = watcher->items.front();
    QStringList labels;
    ASSERT_TRUE(quiven::test::processEventsUntil(
        [&] {
            labels = openedMenu(service, QStringLiteral("/MenuBar"));
            return lists(labels, "Dorvex") && lists(labels, "Tessuk");
        },
        std::chrono::seconds(120)))
        << labels.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(lists(labels, "Disconnect All"));

    watcher.reset();
    watcher = std::make_unique<FakeStatusNotifierWatcher>();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return !watcher->items.empty() || process.state() != QProcess::Running; },
                                                 std::chrono::seconds(120)));
    EXPECT_EQ(watcher->items, std::vector<QString>{service});

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

}  // namespace

// The hand-off relay: the notification's user info as the decoder reads it, and the
// notification through the session bus to the main view controller and on to the driver client.
// On a session bus of the test process's own (the shared one of dbus-run-session without
// dbus-daemon); without any session bus the relay tests are skipped.
#include "ShellFixture.h"

#include "device/DeviceClient.h"
#include "handoff/HandoffNotification.h"
#include "platform/notify/Notify.h"
#include "support/PrivateSessionBus.h"

#include <cstdlib>

namespace shell_test {

using quiven::decodeHandoffNotification;
using quiven::handoffNotificationName;

namespace {

QVariantMap info(QVariant fguid, QVariant cntlid, QVariant lid, QVariant code)
{
    QVariantMap m;
    const std::pair<const char*, QVariant> entries[] = {{"fguid", fguid}, {"cntlid", cntlid}, {"lid", lid}, {"code", code}};
    for (const auto& [key, value] : entries)
        if (value.isValid())
            m.insert(key, value);
    return m;
}

class HandoffRelay : public ShellFixture {
protected:
    // Its posts reach neither the windows of other test processes nor this one's from them.
    static void SetUpTestSuite()
    {
        quiven::test::PrivateSessionBus::start();
        ShellFixture::SetUpTestSuite();
    }
    void SetUp() override
    {
        ShellFixture::SetUp();
        if (HasFatalFailure())
            return;
        openWindow();
        if (!main()->observesHandoff())
            GTEST_SKIP() << "no session bus";
    }
    void TearDown() override
    {
        ::unsetenv("QUIVEN_INSTALL_ROOT");
        ShellFixture::TearDown();
    }
    // Posts the notification and returns once the window has logged its verdict on it.
    void relay(const QVariantMap& userInfo)
    {
        const size_t before = verdicts();
        ASSERT_TRUE(platform::notify::post(handoffNotificationName(), userInfo).has_value());
        ASSERT_TRUE(waitUntil([&] { return verdicts() > before; }));
    }
    size_t verdicts() const
    {
        size_t n = 0;
        for (const auto& r : log.records())
            if (r.message == "invalid handoff notification" || r.message.rfind("recieved handoff notification", 0) == 0)
                ++n;
        return n;
    }
    bool drivenLogged(const std::string& text)
    {
        return waitUntil([&] { return log.contains(text); });
    }
    // A controller port of the device.
    uint16_t portOf(const std::string& fguid)
    {
        auto device = deviceClient(fguid);
        return onQueue([&] { return device->connectedPorts().begin()->first; });
    }
};

}  // namespace

TEST(HandoffNotificationDecoding, NumbersOfAnyKindThatFitTheirWidth)
{
    const QVariant fguid = QString(kDorvex);
    const QVariant kinds[][3] = {
        {QVariant(int(3)), QVariant(int(2)), QVariant(int(1801))},
        {QVariant(uint(3)), QVariant(uint(2)), QVariant(uint(1801))},
        {QVariant(qlonglong(3)), QVariant(qulonglong(2)), QVariant(qlonglong(1801))},
        {QVariant::fromValue<ushort>(3), QVariant::fromValue<uchar>(2), QVariant::fromValue<short>(1801)},
        {QVariant(3.0), QVariant(2.0f), QVariant(1801.0)},
    };
    for (const auto& k : kinds) {
        const auto decoded = decodeHandoffNotification(handoffNotificationName(), info(fguid, k[0], k[1], k[2]));
        ASSERT_TRUE(decoded) << k[0].typeName();
        EXPECT_EQ(decoded->fguid, kDorvex);
        EXPECT_EQ(decoded->cntlid, 3);
        EXPECT_EQ(decoded->lid, 2);
        EXPECT_EQ(decoded->code, 1801u);
    }
    const QVariantMap refused[] = {
        info(fguid, 70000, 2, 1801),
        info(fguid, 3, -1, 1801),
        info(fguid, 3, 256, 1801),
        info(fguid, 3, 2, QVariant()),
        info(fguid, 3, 2, qlonglong(1) << 32),
        info(fguid, 3, 2.5, 1801),
        info(fguid, QString("3"), 2, 1801),
        info(fguid, true, 2, 1801),
        info(12345, 3, 2, 1801),
        info(QVariant(), 3, 2, 1801),
    };
    for (const auto& m : refused)
        EXPECT_FALSE(decodeHandoffNotification(handoffNotificationName(), m)) << QVariant(m).toString().toStdString();
    EXPECT_FALSE(decodeHandoffNotification("com.quiven.handoff2", info(fguid, 3, 2, 1801)));
    EXPECT_EQ(quiven::handoffNotificationFGUIDKey(), "fguid");
    EXPECT_EQ(quiven::handoffNotificationCntlidKey(), "cntlid");
    EXPECT_EQ(quiven::handoffNotificationLidKey(), "lid");
    EXPECT_EQ(quiven::handoffNotificationCodeKey(), "code");
}

TEST_F(HandoffRelay, AValidNotificationReachesTheDriverClient)
{
    const QVariant kinds[] = {QVariant(int(1801)), QVariant(uint(1801)), QVariant(qlonglong(1801)), QVariant(1801.0)};
    for (const QVariant& code : kinds) {
        relay(info(QString(kDorvex), QVariant::fromValue<ushort>(3), int(2), code));
        EXPECT_TRUE(log.contains(std::string("recieved handoff notification fguid ") + kDorvex + " code 1801 lid 2"))
            << code.typeName();
    }
    // Port 3 is none of the device's: the driver client says so, which shows the event got there.
    EXPECT_TRUE(drivenLogged(std::string("handoffNotifiedOnDevice: no attached device with fguid ") + kDorvex + " cntlid 3"));
    EXPECT_FALSE(log.contains("invalid handoff notification"));
}

TEST_F(HandoffRelay, MalformedNotificationsAreDropped)
{
    const QVariantMap cases[] = {
        info(QString(kDorvex), 70000, 2, 1801),
        info(QString(kDorvex), 3, -2, 1801),
        info(QString(kDorvex), 3, 2, QVariant()),
        info(12345, 3, 2, 1801),
    };
    size_t invalid = 0;
    for (const auto& m : cases) {
        relay(m);
        ++invalid;
    }
    size_t logged = 0;
    for (const auto& r : log.records())
        logged += r.message == "invalid handoff notification";
    EXPECT_EQ(logged, invalid);
    EXPECT_FALSE(log.contains("recieved handoff notification"));
    EXPECT_FALSE(log.contains("handoffNotifiedOnDevice"));
}

TEST_F(HandoffRelay, ASenderOutsideOurProgramsIsNotListenedTo)
{
    // The test program now lies outside the install root, as any other program of the session.
    ::setenv("QUIVEN_INSTALL_ROOT", "/nonexistent/quiven", 1);
    relay(info(QString(kDorvex), 3, 2, 1801));
    EXPECT_TRUE(log.contains("invalid handoff notification"));
    EXPECT_FALSE(log.contains("recieved handoff notification"));
}

TEST_F(HandoffRelay, AnEjectCodeStopsAtTheDriverClientsFilter)
{
    const uint16_t port = portOf(kDorvex);
    relay(info(QString(kDorvex), uint(port), 2, 1802));
    EXPECT_TRUE(log.contains("recieved handoff notification"));
    EXPECT_TRUE(drivenLogged("handoffNotifiedOnDevice: code 1802 is not relayed, dropped"));
    EXPECT_EQ(client->connectedDevices().size(), 2u);
}

}  // namespace shell_test

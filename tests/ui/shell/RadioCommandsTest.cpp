// The portable model's mute and radio commands from a device's submenus against the stand-in:
// what the device receives, the clicked item disabled while its command runs and enabled after
// success and after the failure alert, the state the device reports afterwards, and clicks on a
// detached device or one without a GUID.
#include "DeviceActionsFixture.h"

#include "deviceapi/DriverError.h"
#include "logpages/LogBLEInfo.h"
#include "logpages/LogHWConf.h"
#include "platform/iokit/user_client_request.h"

#include <QCoroTask>
#include <QtGui/QAction>

#include <string>
#include <vector>

namespace shell_test {

namespace {

using quiven::shell::MainViewController;
using Action = void (MainViewController::*)(QObject*);

constexpr uint32_t kAdminSelector = 4;
constexpr uint8_t kSetFeaturesOpcode = 0x09;
constexpr uint32_t kMuteFeature = 0xD2;

class RadioCommands : public DeviceActionsFixture {
protected:
    // The admin commands of the opcode the device received since quiet().
    std::vector<sim::RequestRecord> sent(uint8_t opcode) const
    {
        std::vector<sim::RequestRecord> out;
        for (const auto& r : harness->requests().all())
            if (r.selector == kAdminSelector && r.opcode == opcode)
                out.push_back(r);
        return out;
    }
    std::vector<sim::RequestRecord> muteCommands() const
    {
        std::vector<sim::RequestRecord> out;
        // The feature identifier is the low byte of the first command word; the mask drops the
        // bits above it, so 0x800000D2 would count as 0xD2 too.
        for (const auto& r : sent(kSetFeaturesOpcode))
            if ((r.cdw[0] & 0xFF) == kMuteFeature)
                out.push_back(r);
        return out;
    }
    // The radio information is read only on request (the Status tab asks for it as it shows the
    // device): read it again now and wait for the answer.
    void refreshBLEInfo()
    {
        bool done = false;
        // The client and the flag are passed as parameters, not captured, so they live in the
        // coroutine's own frame and the shared pointer holds the client until the read has ended.
        // The task starts when called; its result is not needed because the flag reports the end.
        auto task = [](std::shared_ptr<quiven::DriverClient> c, bool* d) -> QCoro::Task<void> {
            co_await c->refreshBLEInfoForDevice(kTessuk);
            *d = true;
        }(client, &done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    // Clicks the action on a fresh item of the device and waits until its command has ended.
    QAction* click(Action action, const std::optional<std::string>& fguid)
    {
        QAction* clicked = item(fguid);
        (main()->*action)(clicked);
        // The radio handlers disable the item before they return, so this wait cannot pass on the
        // state from before the click. An action that leaves the item enabled passes at once.
        EXPECT_TRUE(waitUntil([&] { return clicked->isEnabled(); }));
        // The order matters: the notification queue is drained first, then the main queue, which
        // takes whatever those notifications posted to it.
        client->notificationQueue().sync([] {});
        settleMain();
        return clicked;
    }
};

}  // namespace

TEST_F(RadioCommands, MuteSendsTheOppositeOfTheReportedStateAndTheRecordFollows)
{
    // The starting point of the whole test: from a reported false the first click must send 1, and
    // from the true read afterwards the second must send 0.
    ASSERT_EQ(client->getHWConfForDevice(kTessuk)->mute, false);
    QAction* first = item(kTessuk);
    main()->muteDevice(first);
    EXPECT_FALSE(first->isEnabled()) << "disabled while the command runs";
    ASSERT_TRUE(waitUntil([&] { return first->isEnabled(); }));
    ASSERT_EQ(muteCommands().size(), 1u);
    EXPECT_EQ(muteCommands()[0].cdw[1], 1u);
    // The device's record is read again after the command, so the next menu shows it muted.
    ASSERT_TRUE(waitUntil([&] { return client->getHWConfForDevice(kTessuk)->mute == true; }));
    EXPECT_EQ(deviceState(kTessuk)["settings"]["mute"], true);

    // Without this the first mute command would still be in the list and the count below would be
    // 2.
    quiet();
    click(&MainViewController::muteDevice, kTessuk);
    ASSERT_EQ(muteCommands().size(), 1u);
    EXPECT_EQ(muteCommands()[0].cdw[1], 0u);
    ASSERT_TRUE(waitUntil([&] { return client->getHWConfForDevice(kTessuk)->mute == false; }));
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(RadioCommands, TheChargerIsSwitchedFromTheReportedStateAndTheRecordFollows)
{
    // Gives no value when the information or its battery part is absent. An empty optional equals
    // neither true nor false, so a missing reading fails the comparisons below instead of being
    // taken for "not charging".
    const auto charging = [&] {
        auto info = client->getBLEInfoForDevice(kTessuk);
        return info && info->battery ? info->battery->charging : std::nullopt;
    };
    refreshBLEInfo();
    ASSERT_EQ(charging(), true);
    click(&MainViewController::setChargerStatus, kTessuk);
    ASSERT_EQ(sent(NVME_OP_BLE).size(), 1u);
    // The first word carries the radio option's code, 9 for the charger, and the second its new
    // value.
    EXPECT_EQ(sent(NVME_OP_BLE)[0].cdw[0], 9u);
    EXPECT_EQ(sent(NVME_OP_BLE)[0].cdw[1], 0u) << "charging: switched off";
    EXPECT_EQ(deviceState(kTessuk)["ble"]["charging"], false);
    // Brings the client's record up to the device's new state, from which the second click must
    // send 1.
    refreshBLEInfo();
    ASSERT_EQ(charging(), false);

    quiet();
    click(&MainViewController::setChargerStatus, kTessuk);
    ASSERT_EQ(sent(NVME_OP_BLE).size(), 1u);
    EXPECT_EQ(sent(NVME_OP_BLE)[0].cdw[1], 1u) << "not charging: switched on";
    EXPECT_EQ(deviceState(kTessuk)["ble"]["charging"], true);
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(RadioCommands, EachRadioOptionSendsItsCodeAndValueWithoutAMessage)
{
    const struct {
        const char* name;
        Action action;
        // The code is expected in the command's first word and the value in its second: draining
        // must send 0 and 1200.
        uint32_t code, value;
    } cases[] = {
        {"restart Bluetooth", &MainViewController::restartBluetooth, 2, 1},
        {"identify Bluetooth", &MainViewController::identifyBluetooth, 7, 1},
        {"reset sound", &MainViewController::resetSound, 8, 1},
        {"drain battery", &MainViewController::drainBattery, 0, 1200},
        {"disconnect tracking", &MainViewController::disconnectTracking, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quiet();
        QAction* clicked = item(kTessuk);
        (main()->*c.action)(clicked);
        // This is why the loop does not use click(), which returns after the item is enabled again
        // and would miss the disabled state.
        EXPECT_FALSE(clicked->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return clicked->isEnabled(); }));
        const auto commands = sent(NVME_OP_BLE);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].cdw[0], c.code);
        EXPECT_EQ(commands[0].cdw[1], c.value);
        client->notificationQueue().sync([] {});
        settleMain();
        EXPECT_TRUE(alerts->shown.empty());
    }
    // One look after the loop is enough, since the five commands leave their marks in five
    // different fields.
    const nlohmann::json device = deviceState(kTessuk);
    EXPECT_EQ(device["settings"]["bleRestart"], 1);
    EXPECT_EQ(device["settings"]["bleIdentify"], 1);
    EXPECT_EQ(device["settings"]["soundReset"], 1);
    EXPECT_EQ(device["ble"]["pair"], false);
    EXPECT_EQ(device["ble"]["charging"], false) << "draining";
}

TEST_F(RadioCommands, AFailedDrainIsShownUnderTheChargerTitleWithTheItemDisabledUntilItIsDismissed)
{
    // The failure is limited to this device and the radio opcode. A reply without a result reads
    // as -1, so it stops the test here as well.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"opcode", NVME_OP_BLE}})
                  .value("result", -1),
              0);
    QAction* clicked = item(kTessuk);
    bool disabledDuringAlert = false;
    // Samples the item while the alert is up; once the wait below has passed, the item is enabled
    // and the moment is gone.
    alerts->duringRun = [&](const quiven::Alert&) { disabledDuringAlert = !clicked->isEnabled(); };
    main()->drainBattery(clicked);
    ASSERT_TRUE(waitUntil([&] { return clicked->isEnabled(); }));
    // The callback refers to locals of this test, while the presenter belongs to the fixture and
    // outlives them.
    alerts->duringRun = nullptr;
    ASSERT_EQ(alerts->shown.size(), 1u);
    const quiven::Alert& alert = alerts->shown[0];
    EXPECT_EQ(alert.windowTitle, "Set Bluetooth Charger State Error");
    // The error's text, never its key.
    EXPECT_EQ(alert.messageText.rfind("There was a problem connecting to the device: ", 0), 0u) << alert.messageText;
    EXPECT_TRUE(alert.informativeText.empty());
    EXPECT_EQ(alert.style, quiven::AlertStyle::critical) << "a failure";
    EXPECT_TRUE(alert.buttons.empty()) << "its one default button";
    EXPECT_TRUE(disabledDuringAlert);
    saveAlert(alert, "radio-command-failed");
}

TEST_F(RadioCommands, OnADetachedDeviceMuteAndChargerDoNothingAndTheOthersShowTheirFailure)
{
    // These two send the opposite of a reported state, which a detached device does not offer. The
    // item must be enabled right after the call, with no wait.
    for (Action action : {&MainViewController::muteDevice, &MainViewController::setChargerStatus}) {
        QAction* clicked = item(kUnknown);
        (main()->*action)(clicked);
        EXPECT_TRUE(clicked->isEnabled());
    }
    // Drained before the checks, so that an alert or request still on its way through the queues
    // would be seen.
    client->notificationQueue().sync([] {});
    settleMain();
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(harness->requests().all().empty());

    const struct {
        Action action;
        const char* title;
    } others[] = {
        {&MainViewController::restartBluetooth, "Restart Bluetooth Error"},
        {&MainViewController::disconnectTracking, "Disconnect Tracking Error"},
        {&MainViewController::resetSound, "Reset Sound Error"},
        {&MainViewController::identifyBluetooth, "Identify Bluetooth Error"},
        {&MainViewController::drainBattery, "Set Bluetooth Charger State Error"},
    };
    // Taken from the error itself, so the whole message is compared without repeating its wording
    // here.
    const std::string deviceDNE = quiven::LocalizedError(quiven::DriverError::deviceDNE).localizedDescription();
    for (const auto& c : others) {
        SCOPED_TRACE(c.title);
        // Emptied on each pass because exactly one alert is expected per action.
        alerts->shown.clear();
        click(c.action, kUnknown);
        ASSERT_EQ(alerts->shown.size(), 1u);
        EXPECT_EQ(alerts->shown[0].windowTitle, c.title);
        EXPECT_EQ(alerts->shown[0].messageText, deviceDNE);
    }
    EXPECT_TRUE(sent(NVME_OP_BLE).empty());
}

TEST_F(RadioCommands, AClickThatNamesNoDeviceDoesNothing)
{
    const Action actions[] = {
        &MainViewController::muteDevice,        &MainViewController::restartBluetooth,
        &MainViewController::disconnectTracking, &MainViewController::resetSound,
        &MainViewController::identifyBluetooth, &MainViewController::setChargerStatus,
        &MainViewController::drainBattery,
    };
    QAction loose("not in a device's menu");
    // Three senders that lead to no device: a menu item without a GUID, an action outside any
    // device menu, and null. With seven actions that makes 21 calls, all made before the queues
    // are drained and checked once.
    for (QObject* sender : std::vector<QObject*>{item(std::nullopt), &loose, nullptr})
        for (Action action : actions)
            (main()->*action)(sender);
    client->notificationQueue().sync([] {});
    settleMain();
    EXPECT_TRUE(loose.isEnabled());
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(harness->requests().all().empty());
}

}  // namespace shell_test

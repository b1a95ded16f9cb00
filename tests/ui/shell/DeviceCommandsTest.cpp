// The device commands of a device's submenu against the stand-in: the confirmations and what the
// device receives, the restarts with their ejects and the device's return, reset alerts, the
// diagnostic core, data scrub, rescan, and clicks that name no device or a detached one.
#include "DeviceActionsFixture.h"

#include "deviceapi/DriverError.h"
#include "foundation/preferences/Preferences.h"
#include "platform/iokit/user_client_request.h"
#include "security/links/HelpLinkConstants.h"

#include <set>

namespace shell_test {

namespace {

using quiven::AlertStyle;
using quiven::DriverChange;

// Drives the view controller's menu actions one click at a time and checks both ends: the alerts
// the user sees and the requests and reset codes the device records. Each test queues its alert
// answers, clicks an item made by the fixture, then either waits for an effect or, to show that
// nothing happened, drains the driver client's queue and the main queue before counting. The two
// constants are the request selectors the tests count by. BusyVolume changes only the scenario, so
// that the eject before a restart fails.
constexpr uint32_t kAdmin = 4, kNssr = 8;

class DeviceCommands : public DeviceActionsFixture {};

// The desktop model's first volume is in use: its eject fails.
class BusyVolume : public DeviceActionsFixture {
protected:
    nlohmann::json scenarioFor() const override
    {
        // Starts from the common scenario and changes one flag, so everything else about the two
        // devices stays as in the other tests.
        return DriverClientFixture::scenario(
            [](nlohmann::json& s) { s["devices"][0]["namespaces"][0]["volumes"][0]["busy"] = true; });
    }
};

}  // namespace

TEST_F(DeviceCommands, RestartFirmwareAnsweredCancelSendsNothing)
{
    // Answers are given by position: the first button of this alert is Cancel, the second
    // Continue. The button list checked below ties the two together.
    alerts->answers = {quiven::kAlertFirstButtonReturn};
    main()->resetFirmwareMenuItemClicked(item(kDorvex));
    settleMain();
    ASSERT_EQ(alerts->shown.size(), 1u);
    const quiven::Alert& alert = alerts->shown[0];
    EXPECT_EQ(alert.style, AlertStyle::critical);
    EXPECT_EQ(alert.messageText,
              "Restarting the firmware on device “Dorvex” will eject all containers and reset all Thunderbolt connections.");
    EXPECT_TRUE(alert.informativeText.empty());
    EXPECT_EQ(buttons(alert), (std::vector<std::string>{"Cancel", "Continue"}));
    saveAlert(alert, "confirm-restart");
    // Running an empty function on the queue returns once the work queued before it has run.
    // Without this, a count of zero could just mean that the request had not been sent yet.
    client->notificationQueue().sync([] {});
    EXPECT_EQ(requests(kNssr), 0u);
    EXPECT_TRUE(nssr(kDorvex).empty());
}

TEST_F(DeviceCommands, RestartDeviceEjectsSendsHaltAndTheReturnReachesTheController)
{
    // Makes sure the later wait for the device to leave sees a real change.
    ASSERT_TRUE(connected(kDorvex));
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    main()->resetDeviceMenuItemClicked(item(kDorvex));
    // Checked without waiting, as the confirmation is shown within the click itself; the reset
    // that follows arrives later and has to be waited for.
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].messageText,
              "Restarting device “Dorvex” will eject all containers and reset all Thunderbolt connections.");
    ASSERT_TRUE(waitUntil([&] { return nssr(kDorvex) == std::vector<std::string>{"halt"}; }));
    // Every container attached here was ejected first: each eject writes the container's path
    // (Set Features 0xD8) while its volume is still mounted, and all of them precede the reset.
    std::set<uint32_t> ejected;
    // Collects namespace ids in a set, so that a container whose path is written more than once
    // still counts as one.
    bool resetSeen = false, ejectAfterReset = false;
    // The requests are walked in the order they were recorded. resetSeen turns true at the reset,
    // and an eject found after that point sets ejectAfterReset.
    for (const auto& r : harness->requests().all()) {
        if (r.fguid != kDorvex)
            continue;
        if (r.selector == kNssr)
            resetSeen = true;
        // The low byte of the first command word is the feature identifier. The mask drops the
        // other bits, such as the save flag in bit 31: 0x800000D8 still gives 0xD8.
        if (r.selector == kAdmin && r.opcode == NVME_OP_SETF && (r.cdw[0] & 0xFF) == 0xD8) {
            ejected.insert(r.nsid);
            ejectAfterReset = ejectAfterReset || resetSeen;
        }
    }
    EXPECT_EQ(ejected.size(), 2u) << "Projects and Archive";
    EXPECT_FALSE(ejectAfterReset);
    ASSERT_TRUE(waitUntil([&] { return !connected(kDorvex); }));
    // The default of -1 makes an answer without a result fail the check. The device comes back
    // only because the test asks for it here.
    ASSERT_EQ(harness->returnRestarted(kDorvex).value("result", -1), 0);
    // Waits for both the device list and the notification, as either could be ahead of the other.
    // The fixture emptied the recorded changes after opening the window, so this addition is from
    // the return.
    ASSERT_TRUE(waitUntil([&] { return connected(kDorvex) && changesOf(DriverChange::deviceAdded) > 0; }));
    EXPECT_GT(changesOf(DriverChange::deviceRemoved), 0u);
    settleMain();
    // Nothing failed: the only alert is the confirmation.
    EXPECT_EQ(alerts->shown.size(), 1u);
}

TEST_F(BusyVolume, ARestartAfterAFailedEjectAsksAgainAndResetsOnlyOnRestartAnyway)
{
    // The order matters: Cancel leaves the device attached for the second round, while Restart
    // Anyway makes it leave, so that case has to be last.
    for (const auto& c : std::vector<std::pair<long, bool>>{{quiven::kAlertFirstButtonReturn, false},
                                                           {quiven::kAlertSecondButtonReturn, true}}) {
        quiet();
        // Two answers, for two questions in turn: Continue for the restart itself, then this
        // round's choice once the eject has failed.
        alerts->answers = {quiven::kAlertSecondButtonReturn, c.first};
        main()->resetDeviceMenuItemClicked(item(kDorvex));
        ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 2; }));
        const quiven::Alert& again = alerts->shown[1];
        EXPECT_EQ(again.style, AlertStyle::critical);
        // A search that may match only at position 0 is a test for the beginning of the text. The
        // size check below then requires a reason after it, without fixing its wording.
        EXPECT_EQ(again.messageText.rfind("Containers on device “Dorvex” could not be ejected: ", 0), 0u)
            << again.messageText;
        EXPECT_GT(again.messageText.size(), std::string("Containers on device “Dorvex” could not be ejected: ").size());
        EXPECT_EQ(buttons(again), (std::vector<std::string>{"Cancel", "Restart Anyway"}));
        EXPECT_TRUE(logged("resetDeviceMenuItemClicked: eject failed: "));
        if (c.second) {
            // quiet() clears the request record but not the device's own list of reset codes, so a
            // single "halt" here also shows that the Cancel round sent none.
            ASSERT_TRUE(waitUntil([&] { return nssr(kDorvex) == std::vector<std::string>{"halt"}; }));
        } else {
            client->notificationQueue().sync([] {});
            settleMain();
            EXPECT_EQ(requests(kNssr), 0u);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return !connected(kDorvex); }));
}

TEST_F(DeviceCommands, IdentifySendsPingWithoutAskingAndTheDeviceStays)
{
    main()->identifyMenuItemClicked(item(kTessuk));
    EXPECT_TRUE(alerts->shown.empty());
    ASSERT_TRUE(waitUntil([&] { return nssr(kTessuk) == std::vector<std::string>{"ping"}; }))
        << deviceState(kTessuk)["settings"].dump() << " requests " << harness->requests().all().size();
    // Read from the device's state rather than from the request, so it shows that the command took
    // effect.
    EXPECT_EQ(deviceState(kTessuk)["settings"]["identify"], 1);
    client->notificationQueue().sync([] {});
    settleMain();
    // Checked a second time after both queues have drained, because a failed command would bring
    // its alert only then.
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(connected(kTessuk));
}

TEST_F(DeviceCommands, CoreIsWrittenOnlyAfterContinue)
{
    alerts->answers = {quiven::kAlertFirstButtonReturn};
    main()->coreMenuItemClicked(item(kTessuk));
    ASSERT_EQ(alerts->shown.size(), 1u);
    // A copy, so that the checks and the picture do not depend on the list, which later clicks add
    // to.
    const quiven::Alert alert = alerts->shown[0];
    EXPECT_EQ(alert.style, AlertStyle::critical);
    EXPECT_EQ(alert.messageText,
              "Data loss may occur when generating a diagnostic core file.\n\nSave all open files first, and only "
              "Continue if device “Tessuk” is not responding and quiven Support has been contacted.\n\nAfter the core "
              "file is generated, the device firmware will restart automatically.");
    EXPECT_EQ(buttons(alert), (std::vector<std::string>{"Cancel", "Continue"}));
    saveAlert(alert, "confirm-core");
    client->notificationQueue().sync([] {});
    EXPECT_EQ(requests(kNssr), 0u);

    alerts->answers = {quiven::kAlertSecondButtonReturn};
    main()->coreMenuItemClicked(item(kTessuk));
    // The list holds exactly one code, so the click answered with Cancel above left nothing behind
    // on the device.
    ASSERT_TRUE(waitUntil([&] { return nssr(kTessuk) == std::vector<std::string>{"core"}; }));
    EXPECT_EQ(deviceState(kTessuk)["settings"]["core"], 1u << 20);
    // The firmware restarts and comes back.
    ASSERT_TRUE(waitUntil([&] { return !connected(kTessuk); }));
    ASSERT_EQ(harness->returnRestarted(kTessuk).value("result", -1), 0);
    ASSERT_TRUE(waitUntil([&] { return connected(kTessuk); }));
}

TEST_F(DeviceCommands, ResetAlertsTwiceListsTheDeviceTwiceAndForgetsReportedFaults)
{
    for (int i = 0; i < 2; ++i) {
        // The fault is recorded for the other device, not the one clicked, so finding the
        // preference empty afterwards shows that the whole record is dropped and not just one
        // device's part.
        quiven::Preferences::quivenReportedFaults().setWrappedValue(quiven::Preferences::FaultsByDevice{{kTessuk, {"x"}}});
        main()->resetAlertsMenuItemClicked(item(kDorvex));
        EXPECT_FALSE(quiven::Preferences::quivenReportedFaults().wrappedValue().has_value());
    }
    // The GUID is appended at each click without a look for an earlier entry, so two clicks give
    // two equal entries.
    EXPECT_EQ(quiven::Preferences::quivenHideFaultsForDevices().wrappedValue(),
              (std::optional<std::vector<std::string>>{{kDorvex, kDorvex}}));
    // One repair command is sent per click, hence two.
    ASSERT_TRUE(waitUntil([&] { return requests(kAdmin, NVME_OP_FM_REPAIR) == 2; }));
    client->notificationQueue().sync([] {});
    settleMain();
    EXPECT_TRUE(alerts->shown.empty());
    quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(std::nullopt);
}

TEST_F(DeviceCommands, DataScrubStartsMoreInfoOpensTheHelpPageAndARefusalIsShown)
{
    // More Info: the help page, no job.
    alerts->answers = {quiven::kAlertThirdButtonReturn};
    main()->dataScrubMenuItemClicked(item(kTessuk));
    ASSERT_EQ(alerts->shown.size(), 1u);
    const quiven::Alert alert = alerts->shown[0];
    EXPECT_EQ(alert.style, AlertStyle::informational);
    EXPECT_EQ(alert.messageText, "Begin Data Scrub.");
    EXPECT_EQ(alert.informativeText, "Progress is visible from the Status tab.");
    EXPECT_EQ(buttons(alert), (std::vector<std::string>{"Start", "Cancel", "More Info"}));
    saveAlert(alert, "confirm-scrub");
    // The link is optional and is dereferenced on the next line.
    ASSERT_TRUE(quiven::SUPPORT_SCRUB_URL());
    EXPECT_EQ(opened, (std::vector<std::string>{quiven::SUPPORT_SCRUB_URL()->toString(QUrl::FullyEncoded).toStdString()}));
    client->notificationQueue().sync([] {});
    EXPECT_EQ(requests(kAdmin, NVME_OP_JOB_EXEC), 0u);

    // Cancel: nothing.
    quiet();
    // quiet() has emptied the answers, the opened pages and the request counts, so each round sets
    // its own answer and counts from zero.
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    main()->dataScrubMenuItemClicked(item(kTessuk));
    client->notificationQueue().sync([] {});
    settleMain();
    EXPECT_EQ(requests(kAdmin, NVME_OP_JOB_EXEC), 0u);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(alerts->shown.size(), 1u);

    // Start: the job runs.
    quiet();
    alerts->answers = {quiven::kAlertFirstButtonReturn};
    main()->dataScrubMenuItemClicked(item(kTessuk));
    ASSERT_TRUE(waitUntil([&] { return requests(kAdmin, NVME_OP_JOB_EXEC) == 1; }));
    // The accepted request and the job in the device's list are waited for separately, since the
    // first does not prove that a scrub is running.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& job : harness->jobs(kTessuk))
            if (job.value("name", "") == "scrub")
                return true;
        return false;
    }));
    client->notificationQueue().sync([] {});
    settleMain();
    // The confirmation is the only alert: a job that starts is not announced.
    EXPECT_EQ(alerts->shown.size(), 1u);

    // A refused job.
    quiet();
    // Makes the device refuse the job command while the rest of the click runs as before, so the
    // failure comes from the device and not from the controller.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"opcode", NVME_OP_JOB_EXEC}})
                  .value("result", -1),
              0);
    alerts->answers = {quiven::kAlertFirstButtonReturn};
    main()->dataScrubMenuItemClicked(item(kTessuk));
    // Two alerts in all: the confirmation, answered with Start, and then the failure.
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 2; }));
    EXPECT_EQ(alerts->shown[1].messageText.rfind("Failed to start data scrub: ", 0), 0u) << alerts->shown[1].messageText;
    EXPECT_GT(alerts->shown[1].messageText.size(), std::string("Failed to start data scrub: ").size());
    EXPECT_EQ(buttons(alerts->shown[1]), std::vector<std::string>{"Cancel"});
}

TEST_F(DeviceCommands, DisconnectLeavesTheQuestionToTheDriverClient)
{
    // Answered Cancel: the device stays; no alert of this controller's own.
    alerts->answers = {quiven::kAlertFirstButtonReturn};
    main()->disconnectMenuItemClicked(item(kTessuk));
    // Waited for, unlike the confirmations above: the question comes from the driver client and
    // need not be there when the click returns.
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty(); }));
    client->notificationQueue().sync([] {});
    settleMain();
    EXPECT_EQ(alerts->shown.size(), 1u);
    // The text belongs to the driver client, so only the device's name in it is checked.
    EXPECT_NE(alerts->shown[0].messageText.find("Tessuk"), std::string::npos) << alerts->shown[0].messageText;
    EXPECT_EQ(requests(10), 0u);
    EXPECT_TRUE(connected(kTessuk));
}

TEST_F(DeviceCommands, RescanRefreshesEveryDeviceWhateverTheItem)
{
    // Compared with a starting count, so only a refresh that comes after the click ends the wait.
    const size_t before = changesOf(DriverChange::refresh);
    main()->rescanForContainersMenuItemClicked(item(std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return changesOf(DriverChange::refresh) > before; }));
    EXPECT_GT(harness->requests().all().size(), 0u);
    client->notificationQueue().sync([] {});
    settleMain();
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(DeviceCommands, AClickThatNamesNoDeviceDoesNothing)
{
    using Action = void (quiven::shell::MainViewController::*)(QObject*);
    // Every action here takes the clicked object and finds its device through it. Rescan is left
    // out because it works without a device, as the test above shows.
    const Action actions[] = {
        &quiven::shell::MainViewController::disconnectMenuItemClicked,
        &quiven::shell::MainViewController::identifyMenuItemClicked,
        &quiven::shell::MainViewController::resetFirmwareMenuItemClicked,
        &quiven::shell::MainViewController::resetDeviceMenuItemClicked,
        &quiven::shell::MainViewController::resetAlertsMenuItemClicked,
        &quiven::shell::MainViewController::coreMenuItemClicked,
        &quiven::shell::MainViewController::dataScrubMenuItemClicked,
        &quiven::shell::MainViewController::registerDeviceMenuItemClicked,
        &quiven::shell::MainViewController::setupDeviceMenuItemClicked,
        &quiven::shell::MainViewController::deviceUnlockMenuItemClicked,
        &quiven::shell::MainViewController::renameDeviceMenuItemClicked,
        &quiven::shell::MainViewController::changeDevicePasswordMenuItemClicked,
        &quiven::shell::MainViewController::deviceDFUMenuItemClicked,
        &quiven::shell::MainViewController::orphanMenuItemClicked,
        &quiven::shell::MainViewController::manualFirmwareUpdateMenuItemClicked,
        &quiven::shell::MainViewController::captureMenuItemClicked,
        &quiven::shell::MainViewController::eraseMenuItemClicked,
    };
    QAction loose("not in a device's menu");
    QMenu plainMenu;
    QAction* plain = plainMenu.addAction("in a menu of no device");
    // Four ways to name no device: a parent item without a GUID, an action in no menu, an action
    // in an ordinary menu, and a null sender. With 17 actions that makes 68 calls, each of which
    // must return without effect.
    for (QObject* sender : std::vector<QObject*>{item(std::nullopt), &loose, plain, nullptr})
        for (Action action : actions)
            (main()->*action)(sender);
    // Drained once after all the calls, so work that any of them had queued would show in the
    // checks below.
    client->notificationQueue().sync([] {});
    settleMain();
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(harness->requests().all().empty());
    EXPECT_TRUE(delegate->destructiveActionWindows.empty());
    EXPECT_FALSE(main()->dfuBackupRestoreOpen);
    EXPECT_FALSE(quiven::Preferences::quivenHideFaultsForDevices().wrappedValue().has_value());
}

TEST_F(DeviceCommands, ADetachedDeviceShowsTheResetFailureWithTheDriversText)
{
    // This item does carry a GUID, so the click gets past the check for a named device and fails
    // later, where the attached device is looked up.
    main()->identifyMenuItemClicked(item(kUnknown));
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    const quiven::Alert& alert = alerts->shown[0];
    EXPECT_EQ(alert.style, AlertStyle::critical);
    // The expected text is put together from the error itself, so a new wording of the driver
    // error does not break the test.
    EXPECT_EQ(alert.messageText,
              "Failed to reset device: " + quiven::LocalizedError(quiven::DriverError::deviceDNE).localizedDescription());
    EXPECT_EQ(buttons(alert), std::vector<std::string>{"Cancel"});
    EXPECT_TRUE(logged(std::string("resetDevice: no attached device with fguid ") + kUnknown));
}

}  // namespace shell_test

// The eject and disconnect alerts end to end: the driver client's disconnect of one or all
// devices asks and reports through the main view controller, whose alerts the answering presenter
// shows and answers; the stand-in shuts the ports down (user client 4) and lets the device go.
#include "SheetsFixture.h"

#include "foundation/DisplayNames.h"

#include <thread>

using dialogs_test::SheetsFixture;
using quiven::Alert;
using quiven::AlertStyle;

namespace {

constexpr long kFirst = quiven::kAlertFirstButtonReturn, kSecond = quiven::kAlertSecondButtonReturn;
const std::string kReconnect = "To reconnect with a device, disconnect and reconnect all Thunderbolt cables.";

class EjectAlerts : public SheetsFixture {
protected:
    // Until the request's last alert is up and what it started has settled.
    bool alertsShown(size_t count)
    {
        // Waits for at least the wanted number, but the return below insists on exactly that
        // number, so an unexpected further alert makes the test fail.
        if (!waitUntil([&] { return alerts->shown.size() >= count; }))
            return false;
        // An empty task run synchronously returns only after the tasks queued before it on a
        // serial queue. The main thread is settled afterwards, because those tasks may have handed
        // work to it.
        client->notificationQueue().sync([] {});
        settleMain();
        return alerts->shown.size() == count;
    }
    // Counts the requests with selector 10 for one device, so a test can tell a device that was
    // never touched from one that was shut down once.
    size_t shutdowns(const std::string& fguid) const
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.fguid == fguid && r.selector == 10 ? 1 : 0;
        return n;
    }
    void expectAlert(const Alert& alert, AlertStyle style, const std::string& title, const std::string& message,
                     const std::string& information, const std::vector<std::string>& buttonTitles) const
    {
        EXPECT_EQ(alert.style, style);
        EXPECT_EQ(alert.windowTitle, title);
        EXPECT_EQ(alert.messageText, message);
        EXPECT_EQ(alert.informativeText, information);
        EXPECT_EQ(buttons(alert), buttonTitles);
    }
};

// The desktop model's first port has another maker's device behind it.
class DaisyChainedEject : public EjectAlerts {
protected:
    // Changes the base scenario and does not replace it, so the same devices are there and only
    // the first connection of the first device gets a neighbour.
    nlohmann::json scenarioFor() const override
    {
        nlohmann::json s = EjectAlerts::scenarioFor();
        const nlohmann::json other = {{"name", "pci-bridge"}, {"children", {{{"vendor", 0x1B21}, {"device", 0x2142}}}}};
        s["devices"][0]["connections"][0]["pci"] = {{"siblings", {other}}};
        return s;
    }
};

}  // namespace

TEST_F(EjectAlerts, CancelFirstLeavesTheDeviceAndShowsNothingMore)
{
    // The first button is Cancel, so the question is the only alert and no report may follow.
    alerts->answers = {kFirst};
    client->disconnectDevice(kTessuk);
    ASSERT_TRUE(alertsShown(1));
    expectAlert(alerts->shown[0], AlertStyle::informational, "Eject Device",
                "Eject all volumes and disconnect device “Tessuk”?", "", {"Cancel", "OK"});
    saveAlertPicture(alerts->shown[0], "eject-confirm");
    // Both are checked: no shutdown was sent, and the device is still there.
    EXPECT_EQ(shutdowns(kTessuk), 0u);
    EXPECT_TRUE(connected(kTessuk));
}

TEST_F(EjectAlerts, OKEjectsTheDeviceWhichLeavesAndTheReportSaysSo)
{
    // The second button agrees to the question; the first then closes the report, which has only
    // one.
    alerts->answers = {kSecond, kFirst};
    client->disconnectDevice(kTessuk);
    // The report and the device's departure are separate events, so the wait covers both before
    // anything is compared.
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 2 && !connected(kTessuk); }));
    ASSERT_TRUE(alertsShown(2));
    EXPECT_EQ(shutdowns(kTessuk), 1u);
    // Ejecting one device must leave the other alone.
    EXPECT_TRUE(connected(kDorvex));
    expectAlert(alerts->shown[1], AlertStyle::informational, "",
                "Device “Tessuk” has been ejected. Thunderbolt cables can be safely detached.", kReconnect, {"OK"});
    saveAlertPicture(alerts->shown[1], "eject-done");
}

TEST_F(EjectAlerts, AllDevicesAreAskedForOnceAndReportedTogether)
{
    alerts->answers = {kSecond, kFirst};
    // No GUID together with true asks for all devices. One question and one report must do for
    // both of them, hence two answers and not four.
    client->disconnectDevice(std::nullopt, true);
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 2 && client->connectedDevices().empty(); }));
    ASSERT_TRUE(alertsShown(2));
    expectAlert(alerts->shown[0], AlertStyle::informational, "Eject Devices",
                "Eject all volumes and disconnect all devices?", "", {"Cancel", "OK"});
    expectAlert(alerts->shown[1], AlertStyle::informational, "",
                "All devices have been ejected. Thunderbolt cables can be safely detached.", kReconnect, {"OK"});
}

TEST_F(EjectAlerts, AFailedShutdownIsReportedWithOneCancelButton)
{
    // The failure is put in place before the request, so the shutdown meets it. A reply without a
    // result reads as -1 and stops the test here.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"selector", 10}, {"status", 0x0006}})
                  .value("result", -1),
              0);
    alerts->answers = {kSecond, kFirst};
    client->disconnectDevice(kTessuk);
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 2; }));
    ASSERT_TRUE(alertsShown(2));
    const Alert& report = alerts->shown[1];
    EXPECT_EQ(report.style, AlertStyle::critical);
    EXPECT_TRUE(report.windowTitle.empty());
    EXPECT_TRUE(report.informativeText.empty());
    EXPECT_EQ(buttons(report), std::vector<std::string>{"Cancel"});
    const std::string start = "Device “Tessuk” could not be ejected. ";
    // The reason comes from the driver, so only the fixed beginning is compared, and the size
    // check then makes sure that some reason follows it.
    EXPECT_EQ(report.messageText.rfind(start, 0), 0u) << report.messageText;
    EXPECT_GT(report.messageText.size(), start.size());
    EXPECT_TRUE(connected(kTessuk));
    saveAlertPicture(report, "eject-failed");
}

// The warning comes after the general question, and only for the device with the neighbour. The
// three rounds decline it for one device, decline it among all devices and accept it.
TEST_F(DaisyChainedEject, TheChainIsWarnedAboutFirstAndCancelLeavesTheDevice)
{
    const std::string warning =
        "Thunderbolt ports from device “Dorvex” are in a daisy chain with other devices. Continue ejecting?";
    const std::string downstream = "Ejecting and disconnecting will also disconnect downstream devices.";
    // One device: declined, nothing is shut and nothing reported.
    alerts->answers = {kSecond, kFirst};
    client->disconnectDevice(kDorvex);
    // Exactly two alerts: declining the chain of a single device ends the request without a
    // report.
    ASSERT_TRUE(alertsShown(2));
    expectAlert(alerts->shown[1], AlertStyle::critical, "Daisy Chain Detected", warning, downstream, {"Cancel", "Continue"});
    saveAlertPicture(alerts->shown[1], "eject-daisy");
    EXPECT_EQ(shutdowns(kDorvex), 0u);
    EXPECT_TRUE(connected(kDorvex));

    // All devices: the other goes, and the report names the declined one.
    quiet();
    // The answers are OK to the question, Cancel to the chain warning and the button of the
    // report. Alerts are counted from zero again in this round.
    alerts->answers = {kSecond, kFirst, kFirst};
    client->disconnectDevice(std::nullopt, true);
    // Waits for the other device to go, which shows that declining one device does not stop the
    // rest.
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 3 && !connected(kTessuk); }));
    ASSERT_TRUE(alertsShown(3));
    EXPECT_EQ(alerts->shown[1].messageText, warning);
    expectAlert(alerts->shown[2], AlertStyle::critical, "",
                "Some devices could not be ejected. Ejecting device “Dorvex” was cancelled.", "", {"Cancel"});
    EXPECT_TRUE(connected(kDorvex));

    // Continue goes on with it.
    quiet();
    // Now the second button answers the warning as well, so the shutdown goes ahead and the report
    // is the ordinary one for success.
    alerts->answers = {kSecond, kSecond, kFirst};
    client->disconnectDevice(kDorvex);
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 3 && !connected(kDorvex); }));
    ASSERT_TRUE(alertsShown(3));
    expectAlert(alerts->shown[2], AlertStyle::informational, "",
                "Device “Dorvex” has been ejected. Thunderbolt cables can be safely detached.", kReconnect, {"OK"});
}

TEST_F(EjectAlerts, TheAlertsRunOnTheMainThreadOnlyAndAFaultNoticeShowsNothing)
{
    // The process already has other threads. In this style the death test starts the program
    // afresh for its child, which is more reliable then than a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto ui = main()->userInterface();
    // Both records are fetched here, on the main thread, so the calls below do nothing on the
    // other thread but ask for the alert.
    const auto hwconf = client->getHWConfForDevice(kDorvex);
    const auto fwinfo = client->getFWInfoForDevice(kDorvex);
    const std::function<void()> calls[] = {
        [&] { ui->confirmDisconnect(hwconf, fwinfo, kDorvex); },
        [&] { ui->confirmDaisyChain(hwconf, fwinfo, kDorvex); },
        [&] { ui->disconnectFinished(hwconf, fwinfo, kDorvex, std::nullopt); },
    };
    // Each call dies in a child process, so this one goes on and its list of shown alerts stays
    // untouched.
    for (const auto& call : calls)
        EXPECT_DEATH(std::thread(call).join(), "runs elsewhere");
    // Called on the main thread, where alerts are allowed, so the empty list below shows that a
    // fault notice raises none.
    ui->faultsReported(kDorvex, std::nullopt);
    settleMain();
    EXPECT_TRUE(alerts->shown.empty());
}

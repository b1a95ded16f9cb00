// Start Firmware Recovery and the extension check from the main menu against the stand-in: the
// driver's bundle as the stand-in writes it, the driver-check scripts answering what the scenario
// says through the stand-in's tool, the install volume a device presents, the platform's NVMe
// driver holding a device; the alerts as the answering presenter sees them, the addresses the
// recording opener gets, and the restart request the replaced action records.
#include "DeviceActionsFixture.h"

#include "common/ProcessUtility.h"
#include "deviceapi/DriverError.h"
#include "foundation/driverchecks/RestartComputer.h"
#include "platform/bundle/Bundle.h"
#include "platform/filemanager/SystemFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// The sanitizer build has no stand-in tool for the scripts to call: there these tests skip.
#ifdef QUIVEN_SIM_TOOL
constexpr const char* kSimTool = QUIVEN_SIM_TOOL;
#else
constexpr const char* kSimTool = nullptr;
#endif

namespace shell_test {

namespace {

namespace fs = std::filesystem;
using quiven::AlertStyle;
using quiven::DriverError;

const std::string kDFUTitle = "Start Firmware Recovery";
const std::string kCheckTitle = "Check quiven Driver";

// What the scenario changes: the driver's bundle and scripts, the install volume, a device the
// platform's NVMe driver took.
struct DriverSetup {
    // Sent as the scenario's "kext" entry. The fixtures below fill its "bundle" key with an object
    // of version keys, with a bare string for a bundle that can't be read, or with false for no
    // driver.
    nlohmann::json kext = nlohmann::json::object();
    bool installVolume = false;
    bool nvmeDevice = false;
};

class DriverChecks : public DeviceActionsFixture {
protected:
    // The tool's path is in the environment before the base's suite set-up runs and leaves it
    // after the base's teardown. This static hides the base's, so the base has to be called by
    // name.
    static void SetUpTestSuite()
    {
        if (kSimTool)
            ::setenv("QUIVEN_DISK_TOOL", kSimTool, 1);
        DeviceActionsFixture::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        DeviceActionsFixture::TearDownTestSuite();
        ::unsetenv("QUIVEN_DISK_TOOL");
    }
    void SetUp() override
    {
        // The macro returns from SetUp, so neither the restart action nor the base set-up happens,
        // yet the framework still calls TearDown, which then meets a fixture that was never
        // started.
        if (!kSimTool)
            GTEST_SKIP() << "the stand-in's tool is not built here";
        // The base SetUp comes last because it needs the finished configuration: this flag, and
        // the setup member that the derived fixtures fill before calling here.
        simToolSocket = true;
        restarts = 0;
        // The action captures this fixture, so it must be taken out again before the fixture goes
        // away; TearDown does that.
        quiven::setRestartAction([this]() -> std::expected<void, quiven::RestartError> {
            // Counted before the failure is decided, so a refused restart raises the number as
            // well.
            ++restarts;
            if (restartFails)
                return std::unexpected(quiven::RestartError{"AESendMessage", 5});
            return {};
        });
        DeviceActionsFixture::SetUp();
    }
    // The order matters: scripts end first, then the main queue handles what they left behind, and
    // only then does the restart action go. Removing it earlier would let a late alert's answer
    // meet the default action instead of the counting one.
    void TearDown() override
    {
        // No script outlives the test.
        EXPECT_TRUE(waitUntil([] { return quiven::ProcessUtility::shared().runningCount() == 0; }));
        settleMain();
        quiven::setRestartAction(nullptr);
        ::unsetenv("QUIVEN_DRIVER_SCRIPT_TIME_LIMIT");
        ::unsetenv("QUIVEN_SECURITY_SETTINGS_URL");
        DeviceActionsFixture::TearDown();
    }
    // Builds on the base scenario. The held device is appended after the loop, so it gets no
    // install volume even when the setup asks for one.
    nlohmann::json scenarioFor() const override
    {
        return DriverClientFixture::scenario([&](nlohmann::json& s) {
            s["kext"] = setup.kext;
            for (auto& d : s["devices"])
                if (setup.installVolume)
                    d["installVolume"] = true;
            // A third device, whose controller the platform's NVMe driver took.
            if (setup.nvmeDevice)
                s["devices"].push_back({{"fguid", "5A10C3E2D4B60003-00A0B1-0000DE0003"},
                                        {"platform", "quiven-dorvex"},
                                        {"name", "Held"},
                                        {"serial", "HELD0003"},
                                        {"connections", {{{"host", "self"}, {"port", 1}, {"driver", "nvme"}}}}});
        });
    }

    // Runs the action and returns once its script has answered (its log line is written, and
    // the alert it brings is answered); without a script, once the main queue is quiet.
    void run(void (quiven::shell::MainViewController::*action)(QObject*), const char* scriptLine = nullptr)
    {
        (main()->*action)(nullptr);
        // The wait takes the line's beginning only, so it ends for a status and for "without
        // status" alike. A line left by an earlier run would end it at once, which is why the
        // looping tests clear the capture first. On a timeout the ASSERT leaves just this helper,
        // and the calling test goes on to its own checks.
        if (scriptLine) {
            ASSERT_TRUE(waitUntil([&] { return logged(scriptLine); }));
        }
        settleMain();
    }
    // Pass false where the action is expected to finish before it launches its script; waiting for
    // the log line would then run into the timeout.
    void checkKext(bool scriptRuns = true)
    {
        run(&quiven::shell::MainViewController::checkKextInstall, scriptRuns ? "kext_check applescript exited" : nullptr);
    }
    void startDFU(bool scriptRuns = true)
    {
        run(&quiven::shell::MainViewController::startDFUMenuItemClicked,
            scriptRuns ? "kext_dfu applescript exited" : nullptr);
    }
    std::string installVolumePath() const { return platform::filemanager::systemRoot() + "/Volumes/QUIVEN"; }
    // The reference points into alerts->shown, so clearing that list ends its use. Tests that look
    // at a second alert keep the first reference in a block of its own or don't touch it again.
    const quiven::Alert& onlyAlert() const
    {
        EXPECT_EQ(alerts->shown.size(), 1u);
        // EXPECT records the failure but doesn't return, so an empty list needs something to refer
        // to. The blank alert makes the caller's comparisons fail rather than read past the end.
        static const quiven::Alert none;
        return alerts->shown.empty() ? none : alerts->shown.front();
    }

    DriverSetup setup;
    int restarts = 0;
    bool restartFails = false;
};

// Each setup in its own test: the scenario is read at SetUp.
#define DRIVER_CHECK_FIXTURE(Name, ...)                  \
    class Name : public DriverChecks {                   \
    protected:                                           \
        void SetUp() override                            \
        {                                                \
            __VA_ARGS__;                                 \
            DriverChecks::SetUp();                       \
        }                                                \
    }

DRIVER_CHECK_FIXTURE(DriverChecksInstalled, setup.kext = {{"bundle", {{"CFBundleShortVersionString", "1.4.2"},
                                                                      {"CFBundleVersion", "1420"}}}});
// The driver still counts as present with this bundle, and the check still succeeds; only the
// version text is lost.
DRIVER_CHECK_FIXTURE(DriverChecksUnreadableBundle, setup.kext = {{"bundle", "not a property list"}});
DRIVER_CHECK_FIXTURE(DriverChecksWithoutDriver, setup.kext = {{"bundle", false}});
// The semicolon makes two statements of the one macro argument. The volume changes the outcome:
// with the driver missing, the alert becomes kextLoadDrel instead of kextLoadDNE.
DRIVER_CHECK_FIXTURE(DriverChecksWithoutDriverWithVolume, setup.kext = {{"bundle", false}}; setup.installVolume = true);
// The kext entry stays empty, which leaves the quiven driver active beside the NVMe one, as the
// logged 1 and 1 show.
DRIVER_CHECK_FIXTURE(DriverChecksBothDrivers, setup.nvmeDevice = true);

}  // namespace

// The scripts' answers are set afresh per case on the running stand-in.
TEST_F(DriverChecksInstalled, TheCheckTurnsEachCodeIntoItsAlert)
{
    struct Case {
        // A JSON value rather than an int, so that null can stand for a script that ends without a
        // status.
        nlohmann::json code;
        std::optional<AlertStyle> style;  // none: no alert
        std::string message;
        std::string information;
        std::vector<std::string> buttons;
    };
    // Only 0, 27 and 28 have a message of their own; 5 represents the remaining codes, which share
    // kextLoadError. The success line joins both version keys of the bundle: "1.4.2" and "1420"
    // give "Driver v1.4.2 (1420)".
    const std::vector<Case> cases = {
        {-128, std::nullopt, "", "", {}},
        {nullptr, std::nullopt, "", "", {}},
        {0, AlertStyle::informational, DriverError::kextLoadSuccess.localizedDescription(),
         "Driver v1.4.2 (1420)", {"OK"}},
        {27, AlertStyle::critical, DriverError::kextLoadAllow.localizedDescription(), "",
         {"Open Desktop Settings", "Cancel"}},
        {28, AlertStyle::critical, DriverError::kextLoadRestart.localizedDescription(), "",
         {"Open Desktop Settings", "Cancel"}},
        {5, AlertStyle::critical, DriverError::kextLoadError.localizedDescription(), "", {"OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.dump());
        harness->control({{"op", "kext.set"}, {"checkResult", c.code}});
        quiet();
        capture.clear();
        // The second button is Cancel on the two settings alerts, so no link may be opened.
        alerts->answers = {quiven::kAlertSecondButtonReturn};
        checkKext();
        if (c.code.is_null())
            EXPECT_TRUE(logged("kext_check applescript exited without status"));
        else
            EXPECT_TRUE(logged("kext_check applescript exited with " + c.code.dump()));
        // The second value must be 0 for the script to run at all; with 1 the check stops at the
        // reboot alert.
        EXPECT_TRUE(logged("checkKextInstall: isQuivenKextActive=1 isAppleKextActive=0"));
        if (!c.style) {
            EXPECT_TRUE(alerts->shown.empty());
            continue;
        }
        const quiven::Alert& a = onlyAlert();
        EXPECT_EQ(a.windowTitle, kCheckTitle);
        EXPECT_EQ(a.style, *c.style);
        EXPECT_EQ(a.messageText, c.message);
        EXPECT_EQ(a.informativeText, c.information);
        EXPECT_EQ(buttons(a), c.buttons);
    }
    EXPECT_TRUE(opened.empty()) << "Cancel opens nothing";
}

TEST_F(DriverChecksInstalled, OpenSecurityPreferencesOpensTheConfiguredSettingsLink)
{
    ::setenv("QUIVEN_SECURITY_SETTINGS_URL", "settings:test-security?general", 1);
    // No answer is queued, so the presenter takes the first button, here the one that opens the
    // settings.
    harness->control({{"op", "kext.set"}, {"checkResult", 28}});
    quiet();
    checkKext();
    const quiven::Alert& a = onlyAlert();
    // This platform counts as a system of 13 or later unless told otherwise.
    EXPECT_EQ(a.messageText, DriverError::kextLoadRestart.localizedDescription(false));
    // Comparing with localizedDescription alone would pass for any wording, so a piece of the
    // expected text is checked too.
    EXPECT_NE(a.messageText.find("the desktop's settings and restart this computer"), std::string::npos);
    EXPECT_EQ(opened, std::vector<std::string>{"settings:test-security?general"});
    saveAlert(a, "kext-alerts");
}

TEST_F(DriverChecksUnreadableBundle, TheSuccessAlertHasNoVersionsWhenTheBundleCannotBeRead)
{
    checkKext();
    const quiven::Alert& a = onlyAlert();
    EXPECT_EQ(a.messageText, DriverError::kextLoadSuccess.localizedDescription());
    EXPECT_EQ(a.informativeText, "");
}

// Three runs through the same alert: the default answer picks Cancel (0 restarts), the second
// button picks Reboot (1), and a refused reboot still counts (2) but is logged as failed.
TEST_F(DriverChecksBothDrivers, TheRebootAlertComesWithoutTheScriptAndReturnCancels)
{
    checkKext(false);
    EXPECT_TRUE(logged("checkKextInstall: isQuivenKextActive=1 isAppleKextActive=1"));
    const quiven::Alert& a = onlyAlert();
    EXPECT_EQ(a.windowTitle, kCheckTitle);
    EXPECT_EQ(a.style, AlertStyle::critical);
    EXPECT_EQ(a.messageText, DriverError::kextLoadProblem.localizedDescription());
    EXPECT_EQ(buttons(a), (std::vector<std::string>{"Cancel", "Reboot"}));
    EXPECT_EQ(restarts, 0) << "the default button cancels";
    EXPECT_FALSE(logged("kext_check applescript exited"));

    alerts->shown.clear();
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    checkKext(false);
    EXPECT_EQ(restarts, 1);

    // The installed action reads this member at each call, so the change applies to the next run
    // without installing it again.
    restartFails = true;
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    checkKext(false);
    EXPECT_EQ(restarts, 2);
    EXPECT_TRUE(logged("checkKextInstall failed to reboot computer: "));
}

// The two actions share the message but not the form: the recovery alert names no buttons, while
// the check's is critical with an explicit OK.
TEST_F(DriverChecksWithoutDriver, BothActionsSayTheDriverIsMissingAndThereIsNoVolume)
{
    startDFU(false);
    {
        const quiven::Alert& a = onlyAlert();
        EXPECT_EQ(a.windowTitle, kDFUTitle);
        EXPECT_EQ(a.messageText, DriverError::kextLoadDNE.localizedDescription());
        EXPECT_TRUE(a.buttons.empty());
    }
    alerts->shown.clear();
    checkKext(false);
    const quiven::Alert& a = onlyAlert();
    EXPECT_EQ(a.windowTitle, kCheckTitle);
    EXPECT_EQ(a.style, AlertStyle::critical);
    EXPECT_EQ(a.messageText, DriverError::kextLoadDNE.localizedDescription());
    EXPECT_EQ(buttons(a), std::vector<std::string>{"OK"});
    EXPECT_FALSE(logged("applescript exited"));
}

TEST_F(DriverChecksWithoutDriverWithVolume, OpenInstallVolumeShowsTheVolumesRoot)
{
    // The volume turns up on its own time. An action started before that would find none and show
    // the missing-driver alert instead.
    ASSERT_TRUE(waitUntil([&] { return fs::is_directory(installVolumePath()); }));
    const std::string expected = "file://" + installVolumePath();
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check ? "check" : "recovery");
        opened.clear();
        alerts->shown.clear();
        check ? checkKext(false) : startDFU(false);
        const quiven::Alert& a = onlyAlert();
        EXPECT_EQ(a.windowTitle, check ? kCheckTitle : kDFUTitle);
        EXPECT_EQ(a.messageText, DriverError::kextLoadDrel.localizedDescription());
        EXPECT_EQ(buttons(a), (std::vector<std::string>{"Open Install Volume", "Cancel"}));
        EXPECT_EQ(opened, std::vector<std::string>{expected});
        if (!check)
            saveAlert(a, "kext-alerts-install-volume");
    }

    opened.clear();
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    checkKext(false);
    EXPECT_TRUE(opened.empty()) << "Cancel reveals nothing";
}

TEST_F(DriverChecksInstalled, StartFirmwareRecoveryAlertsOnlyForFailures)
{
    struct Case {
        nlohmann::json code;
        std::optional<std::string> message;  // none: no alert
    };
    // Code 3 falls under kextLoadError just as 5 does for the check. Code 0 is absent because it
    // goes on to restart the devices, which the next test follows.
    const std::vector<Case> cases = {
        {-128, std::nullopt},
        {nullptr, std::nullopt},  // no result counts as success
        {27, DriverError::kextLoadAllow.localizedDescription()},
        {28, DriverError::kextLoadRestart.localizedDescription()},
        {3, DriverError::kextLoadError.localizedDescription()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.dump());
        harness->control({{"op", "kext.set"}, {"dfuResult", c.code}});
        quiet();
        capture.clear();
        startDFU();
        // Null is logged as 0 here, unlike the check, which logs "exited without status" for it.
        EXPECT_TRUE(logged("kext_dfu applescript exited with " + (c.code.is_null() ? std::string("0") : c.code.dump())));
        if (!c.message) {
            EXPECT_TRUE(alerts->shown.empty());
            continue;
        }
        const quiven::Alert& a = onlyAlert();
        EXPECT_EQ(a.windowTitle, kDFUTitle);
        EXPECT_EQ(a.messageText, *c.message);
        EXPECT_TRUE(a.buttons.empty());
    }
}

TEST_F(DriverChecksInstalled, ASuccessfulRecoveryStartRestartsTheDevicesIntoRecoveryFirmware)
{
    startDFU();
    EXPECT_TRUE(alerts->shown.empty());
    for (const char* fguid : {kDorvex, kTessuk}) {
        const nlohmann::json d = deviceState(fguid);
        // The defaults, -1 and false, differ from the expected values, so a missing field fails
        // the test.
        EXPECT_EQ(d.value("slot", -1), 0) << fguid;
        EXPECT_EQ(d.value("restarting", false), true) << fguid;
    }
    // Both devices must be gone first; otherwise the later wait for their return would be met by
    // the old connections.
    ASSERT_TRUE(waitUntil([&] { return !connected(kDorvex) && !connected(kTessuk); }));
    for (const char* fguid : {kDorvex, kTessuk})
        harness->control({{"op", "restart.return"}, {"device", fguid}});
    ASSERT_TRUE(waitUntil([&] { return connected(kDorvex) && connected(kTessuk); }));
    // Back in recovery firmware, each gets its recovery sheet.
    ASSERT_TRUE(waitUntil([&] { return main()->dfuDisplayed.size() == 2; }));
}

TEST_F(DriverChecksInstalled, AScriptThatRunsOutOfTimeCountsAsFailed)
{
    const fs::path dir = fs::path(platform::filemanager::systemRoot()) / "slow-tool";
    fs::create_directories(dir);
    const fs::path tool = dir / "tool";
    {
        // The inner block closes the stream before the script is started, so its text is on disk
        // and the file is no longer open for writing.
        std::ofstream out(tool);
        // Short: where the test runner leaves the terminate signal ignored (inherited), the
        // terminated script runs to its own end; the outcome is the same.
        out << "#!/bin/sh\nexec sleep 5\n";
    }
    fs::permissions(tool, fs::perms::owner_all);
    ::setenv("QUIVEN_DISK_TOOL", tool.c_str(), 1);
    ::setenv("QUIVEN_DRIVER_SCRIPT_TIME_LIMIT", "1", 1);
    // The tool sleeps for 5 seconds against a limit of 1, so both scripts are cut off.
    checkKext();
    startDFU();
    ::setenv("QUIVEN_DISK_TOOL", kSimTool, 1);
    // A timeout is reported as status 1 and takes the ordinary path for other codes,
    // kextLoadError. The tool variable was put back above because the suite set-up sets it just
    // once for all tests of the class.
    EXPECT_TRUE(logged("kext_check applescript exited with 1"));
    EXPECT_TRUE(logged("kext_dfu applescript exited with 1"));
    ASSERT_EQ(alerts->shown.size(), 2u);
    EXPECT_EQ(alerts->shown[0].messageText, DriverError::kextLoadError.localizedDescription());
    EXPECT_EQ(alerts->shown[1].messageText, DriverError::kextLoadError.localizedDescription());
}

TEST_F(DriverChecksInstalled, MissingScriptsFailTheRecoveryStartAndEndTheCheckSilently)
{
    const fs::path empty = fs::path(platform::filemanager::systemRoot()) / "no-resources";
    fs::create_directories(empty);
    // Works on a copy of the main bundle's description: only the resource directory changes, to an
    // empty one where no script is found.
    auto bundle = platform::bundle::main();
    bundle.resourceDirectory = empty.string();
    platform::bundle::installMain(bundle);
    startDFU(false);
    {
        const quiven::Alert& a = onlyAlert();
        EXPECT_EQ(a.windowTitle, kDFUTitle);
        EXPECT_EQ(a.messageText, "Failed to start firmware recovery");
    }
    alerts->shown.clear();
    checkKext(false);
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_FALSE(logged("applescript exited"));
}

}  // namespace shell_test

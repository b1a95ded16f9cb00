// quiven Utility as a program against `quiven-sim serve` (the default scenario) on a temporary
// root and socket, with its own XDG, defaults, keychain, log and application folders: the self
// test run offscreen draws its windows into the build's ui-shots/utility/ and quits with 0, the
// start line in the log store; a reset run opens no window and quits with 0.
#include "platform/oslog/OSLog.h"
#include "support/DamagedLabel.h"
#include "support/ProgramSmoke.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class UtilitySmoke : public quiven::test::ProgramSmoke {
protected:
    UtilitySmoke() : ProgramSmoke("quiven-utility-smoke") {}

    struct Run {
        int status = -1;
        std::string out, err;
    };
    Run utility(const QStringList& arguments)
    {
        QProcess process;
        start(process, QUIVEN_UTILITY_EXE, arguments);
        Run run;
        if (!process.waitForStarted(60000) || !process.waitForFinished(240000)) {
            process.kill();
            process.waitForFinished();
            run.err = "did not finish";
            return run;
        }
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }
};

TEST_F(UtilitySmoke, SelfTestDrawsItsWindowsAndQuits)
{
    const fs::path shots = fs::path(QUIVEN_UI_SHOTS) / "utility";
    // Signed out, the onboarding sheet stands on its sign-in page.
    const std::vector<std::string> pictures = {"onboarding-signin", "main-usage",   "main-status",       "main-label",
                                               "main-settings",     "menubar",      "menu-devices",      "alert-login-items",
                                               "about"};
    for (const auto& name : pictures)
        fs::remove(shots / (name + ".png"));
    fs::remove(shots / "alert-cloud-settings.png");
    const Run run = utility({"-selfTest", QString::fromStdString(shots.string())});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(fs::exists(shots / "alert-cloud-settings.png")) << "the bundle's table is no problem";
    for (const auto& name : pictures) {
        const fs::path file = shots / (name + ".png");
        EXPECT_TRUE(fs::exists(file)) << name;
        EXPECT_NE(run.out.find("selfTest: wrote " + file.string()), std::string::npos) << run.out;
    }
    // Restart Device from the menu, over the daemon's socket: the device left and was listed again.
    const auto restarting = run.out.find("selfTest: restarting ");
    ASSERT_NE(restarting, std::string::npos) << run.out;
    const std::string fguid = run.out.substr(restarting + 21, run.out.find('\n', restarting) - restarting - 21);
    EXPECT_NE(run.out.find("selfTest: " + fguid + " restarted"), std::string::npos) << run.out;
    platform::oslog::setStoreDirectory((dir / "log").string());
    bool started = false;
    for (const auto& record : platform::oslog::query({.subsystem = "com.quiven.app.quivenApp"}))
        started = started || record.message.find("started app com.quiven.app.quivenApp ") != std::string::npos;
    EXPECT_TRUE(started);
    platform::oslog::setStoreDirectory("");
}

// SIGTERM is a quit request like the others: granted with nothing in the way, status 0.
TEST_F(UtilitySmoke, TerminateSignalQuits)
{
    QProcess process;
    start(process, QUIVEN_UTILITY_EXE, {});
    ASSERT_TRUE(process.waitForStarted(60000));
    platform::oslog::setStoreDirectory((dir / "log").string());
    auto launched = [] {
        for (const auto& record : platform::oslog::query({}))
            if (record.message.find("LoginItem (status=3) and LaunchAgent (status=3) are not enabled") != std::string::npos)
                return true;
        return false;
    };
    // The launch has passed the login items (whose alert the dialog presenter shows).
    for (int i = 0; i < 1200 && !launched() && process.state() == QProcess::Running; ++i)
        process.waitForFinished(100);
    platform::oslog::setStoreDirectory("");
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(UtilitySmoke, ResetDefaultsOpensNoWindow)
{
    // A first run leaves the app-group suite (the migration's mark among its keys); the reset run
    // removes it.
    auto suites = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir / "defaults"))
            n += entry.path().filename() == std::string(QUIVEN_TEAM_ID_PREFIX) + "group.com.quiven.json";
        return n;
    };
    ASSERT_EQ(utility({"-selfTest", QString::fromStdString((dir / "first").string())}).status, 0);
    ASSERT_GT(suites(), 0);
    const Run first = utility({"-resetDefaults", "YES", "-selfTest", QString::fromStdString((dir / "shots").string())});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(first.out.find("selfTest: wrote"), std::string::npos) << first.out;
    EXPECT_TRUE(!fs::exists(dir / "shots") || fs::is_empty(dir / "shots"));
    EXPECT_EQ(suites(), 0);
    bool reset = false;
    platform::oslog::setStoreDirectory((dir / "log").string());
    for (const auto& record : platform::oslog::query({}))
        reset = reset || record.message.find("UserDefaults preferences have been reset") != std::string::npos;
    platform::oslog::setStoreDirectory("");
    EXPECT_TRUE(reset);
}

}  // namespace

// A damaged cloud table is bad input: the program runs with its bundle's table, logs the file
// and the reason once, and tells the user once (the self test answers the alert and keeps its
// picture in ui-shots/utility-damaged-table/).
TEST_F(UtilitySmoke, ADamagedCloudTableIsToldOnceAndTheProgramRunsOn)
{
    const fs::path table = dir / "environments.json";
    std::ofstream(table) << R"({"development": {"baseURL": )";
    env.emplace_back("QUIVEN_CLOUD_ENVIRONMENTS", table.string());
    const fs::path shots = fs::path(QUIVEN_UI_SHOTS) / "utility-damaged-table";
    fs::remove_all(shots);
    const Run run = utility({"-selfTest", QString::fromStdString(shots.string())});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(fs::exists(shots / "alert-cloud-settings.png")) << run.out;
    platform::oslog::setStoreDirectory((dir / "log").string());
    int lines = 0;
    for (const auto& record : platform::oslog::query({}))
        lines += record.message.find("cloud environments: " + table.string() + ": $: not valid JSON") != std::string::npos;
    platform::oslog::setStoreDirectory("");
    EXPECT_EQ(lines, 1);
}

// Label grids and a declaration saved on the portable device that do not read: the Label tab
// says so and lays out what is left, and the self test's own layout check of it passes (its
// pictures in ui-shots/utility-damaged-grids/).
TEST_F(UtilitySmoke, DamagedLabelGridsLeaveTheLabelTabLaidOut)
{
    daemon.stop();
    ASSERT_GE(quiven::test::damageLabelResources((dir / "root" / "state.json").string(),
                                                 "5A10C3E2D4B60002-00A0B1-0000DE0002"),
              2);
    const std::string line = daemon.start(QUIVEN_SIM_EXE, {"--root", (dir / "root").string()});
    ASSERT_NE(line.find("listening on"), std::string::npos) << line;
    const fs::path shots = fs::path(QUIVEN_UI_SHOTS) / "utility-damaged-grids";
    fs::remove_all(shots);
    const Run run = utility({"-selfTest", QString::fromStdString(shots.string())});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(fs::exists(shots / "main-label.png")) << run.out;
    EXPECT_EQ(run.err.find("cut off"), std::string::npos) << run.err;
}

// ./run.sh as a user starts it, on a built tree and a scratch run folder of its own (offscreen):
// the stand-in daemon, the mock cloud, quiven Utility and the two companions the utility
// registers and starts; a container created and formatted through the driver client against the
// daemon run.sh started, with the environment run.sh gave the utility (its disk tool included);
// and `./run.sh stop` leaving none of the five running.
#include "driverclient/DriverClientFixture.h"
#include "driverclient/MainThread.h"

#include "platform/iokit/Transport.h"
#include "platform/oslog/OSLog.h"
#include "platform/security/KeychainLocation.h"
#include "support/SimDaemon.h"
#include "support/WaitUntil.h"

#include <QCoroTask>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

using quiven::DriverChange;
using quiven::DriverClient;
using quiven::LocalizedError;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The environment of a running process, by name.
std::map<std::string, std::string> environmentOf(const std::string& pid)
{
    std::map<std::string, std::string> environment;
    std::istringstream all(readAll(fs::path("/proc") / pid / "environ"));
    for (std::string entry; std::getline(all, entry, '\0');)
        if (const auto eq = entry.find('='); eq != std::string::npos)
            environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    return environment;
}

class RunScriptRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        startMainThread();
        char name[] = "/tmp/qv-runsh-XXXXXX";
        ASSERT_TRUE(::mkdtemp(name));
        runDir = name;
        // The build's programs under paths of this test's own (hard links where the file system
        // allows, else copies): a program finds a running instance of a companion by its
        // executable's path, so another test's quiven Status from the build would pass for ours.
        tree = fs::path(QUIVEN_TEST_DIR) / ("run-script-road-" + std::to_string(::getpid()));
        fs::remove_all(tree);
        for (const char* file : {"bin/quiven-utility", "bin/quiven-status", "bin/vorcast-service", "bin/vorcast-service.info.json",
                                 "sim/quiven-sim", "sim/quiven-system-profiler", "sim/cloud/quiven-cloud-mock"}) {
            fs::create_directories((tree / file).parent_path());
            std::error_code ec;
            fs::create_hard_link(fs::path(QUIVEN_BUILD_DIR) / file, tree / file, ec);
            if (ec) {
                ASSERT_TRUE(fs::copy_file(fs::path(QUIVEN_BUILD_DIR) / file, tree / file)) << file;
            }
        }
        bin = tree / "bin";
    }
    void TearDown() override
    {
        if (client) {
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        runScript("stop");
        platform::security::setKeychainDirectory("");
        platform::oslog::setStoreDirectory("");
        std::error_code ec;
        fs::remove_all(runDir, ec);
        fs::remove_all(tree, ec);
    }

    quiven::test::CommandOutput runScript(const std::string& argument)
    {
        // Only what a user's shell would have, and this test's own run folder: no socket, root
        // or folder of the test's environment reaches the programs.
        const std::string command = "env -i PATH=\"$PATH\" HOME=\"$HOME\" DBUS_SESSION_BUS_ADDRESS=\"$DBUS_SESSION_BUS_ADDRESS\""
                                    " QT_QPA_PLATFORM=offscreen QUIVEN_RUN_SKIP_BUILD=1"
                                    " QUIVEN_BUILD_DIR='" + tree.string() + "' QUIVEN_RUN_DIR='" + runDir.string() +
                                    "' bash '" QUIVEN_SOURCE_DIR "/run.sh' " + argument + " 2>&1";
        return quiven::test::runCommand(command);
    }

    // The processes of this run folder's program: by its executable and the run folder's
    // defaults in its environment (another test's programs are never counted).
    std::vector<std::string> running(const std::string& program) const
    {
        std::vector<std::string> pids;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code linkError;
            std::string exe = fs::read_symlink(entry.path() / "exe", linkError).string();
            if (linkError)
                continue;
            if (const auto deleted = exe.find(" (deleted)"); deleted != std::string::npos)
                exe.resize(deleted);
            if (fs::path(exe) != fs::path(program))
                continue;
            if (environmentOf(pid)["QUIVEN_SIM_SOCKET"] == (runDir / "sim.sock").string())
                pids.push_back(pid);
        }
        return pids;
    }
    bool allRunning(const std::vector<std::string>& programs) const
    {
        return std::all_of(programs.begin(), programs.end(), [&](const std::string& p) { return !running(p).empty(); });
    }
    bool noneRunning(const std::vector<std::string>& programs) const
    {
        return std::all_of(programs.begin(), programs.end(), [&](const std::string& p) { return running(p).empty(); });
    }
    // Which of the programs run, and the utility's and the companions' output, for a failure.
    std::string whatRuns(const std::vector<std::string>& programs) const
    {
        std::string text;
        for (const auto& program : programs)
            text += program + (running(program).empty() ? ": not running\n" : ": running\n");
        for (const char* log : {"quiven-utility.log", "quiven-status.log", "vorcast-service.log"})
            text += std::string(log) + ":\n" + readAll(runDir / log).substr(0, 4000) + "\n";
        return text;
    }
    static bool within(std::chrono::seconds bound, const std::function<bool()>& condition)
    {
        return quiven::test::waitUntil(condition, bound, std::chrono::milliseconds(100));
    }

    fs::path runDir;
    fs::path tree;
    fs::path bin;
    std::shared_ptr<DriverClient> client;
    CallbackRecord changes;
};

}  // namespace

TEST_F(RunScriptRoad, StartsAllFiveFormatsAContainerAndStopsThemAll)
{
    const std::vector<std::string> five = {(tree / "sim/quiven-sim").string(), (tree / "sim/cloud/quiven-cloud-mock").string(),
                                           (bin / "quiven-utility").string(), (bin / "quiven-status").string(),
                                           (bin / "vorcast-service").string()};
    const auto started = runScript("");
    ASSERT_EQ(started.status, 0) << started.text;
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return allRunning(five); })) << started.text << whatRuns(five);

    // The utility found both companions: they were registered and started, and nothing said
    // they were kept off.
    const auto utility = running(five[2]);
    ASSERT_EQ(utility.size(), 1u);
    const auto environment = environmentOf(utility.front());
    const fs::path logs = environment.at("QUIVEN_LOG_DIR");
    platform::oslog::setStoreDirectory(logs.string());
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
        for (const auto& record : platform::oslog::query({.subsystem = "com.quiven.app.quivenApp"}))
            if (record.message.find("LoginItem and LaunchAgent are enabled") != std::string::npos)
                return true;
        return false;
    }));
    for (const auto& record : platform::oslog::query({}))
        EXPECT_EQ(record.message.find("are not enabled"), std::string::npos) << record.message;
    EXPECT_EQ(readAll(runDir / "quiven-utility.log").find("Login Items are disabled."), std::string::npos);
    EXPECT_TRUE(fs::exists(runDir / "config/autostart/com.quiven.app.login.desktop"));
    EXPECT_TRUE(fs::exists(runDir / "config/systemd/user/com.quiven.VorcastService.agent.service"));

    // A container over the daemon run.sh started, with the utility's environment: its socket,
    // root, keychain, log store and the disk tool of the format script.
    for (const char* name : {"QUIVEN_SIM_SOCKET", "QUIVEN_SIM_ROOT", "QUIVEN_DISK_TOOL", "QUIVEN_LOG_DIR"}) {
        ASSERT_TRUE(environment.count(name)) << name;
        ::setenv(name, environment.at(name).c_str(), 1);
    }
    platform::security::setKeychainDirectory(environment.at("QUIVEN_KEYCHAIN_DIR"));
    platform::iokit::setTransportKind(platform::iokit::TransportKind::Socket);
    const auto state = nlohmann::json::parse(quiven::test::runCommand(five[0] + " state").text, nullptr, false);
    ASSERT_FALSE(state.is_discarded());
    std::string dorvex;
    for (const auto& d : state["devices"])
        if (d["platform"] == "quiven-dorvex")
            dorvex = d["fguid"];
    ASSERT_FALSE(dorvex.empty());
    client = DriverClient::create("main", nullptr, true);
    client->addCallback("road", [this](DriverChange change) { changes.add(change); });
    ASSERT_TRUE(changes.waitForCount(DriverChange::onDemond, 1));
    std::promise<std::optional<LocalizedError>> refreshed;
    client->refresh(std::nullopt, false, false, [&](std::optional<LocalizedError> e) { refreshed.set_value(e); });
    ASSERT_FALSE(refreshed.get_future().get());
    auto formats = client->getLBAFormatsForDevice(dorvex);
    ASSERT_TRUE(formats && !formats->empty());
    const uint64_t blksize = uint64_t{1} << (((*formats)[0] >> 16) & 0xFF);
    auto created = QCoro::waitFor(
        client->createContainerOnDevice(dorvex, {.capacity = 8ull << 30,
                                                 .flbas = 0,
                                                 .blksize = blksize,
                                                 .pwd = "R0ad-Test-Pass-9",
                                                 .state = quiven::StoragePasswordState::custom,
                                                 .name = "Roadtrip",
                                                 .type = "exfat"}));
    ASSERT_TRUE(created) << created.error().localizedDescription();
    ASSERT_TRUE(*created);
    std::promise<std::optional<LocalizedError>> formatted;
    client->formatContainerOnDevice(dorvex, "Roadtrip", **created, "exfat",
                                    [&](std::optional<LocalizedError> e) { formatted.set_value(e); });
    auto format = formatted.get_future();
    ASSERT_EQ(format.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto formatError = format.get();
    ASSERT_FALSE(formatError) << formatError->localizedDescription();
    EXPECT_TRUE(fs::is_directory(environment.at("QUIVEN_SIM_ROOT") + "/Volumes/Roadtrip"));

    const auto stopped = runScript("stop");
    EXPECT_EQ(stopped.status, 0) << stopped.text;
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return noneRunning(five); })) << stopped.text;
}

// The driver client over the stand-in daemon's socket when the daemon is not there from the
// start: the daemon's coming publishes its devices as if plugged in, its end terminates them as
// if unplugged, and a new daemon brings them back, in both orders of start.
#include "driverclient/DriverClient.h"
#include "platform/defaults/Defaults.h"
#include "platform/iokit/IOKit.h"
#include "platform/oslog/OSLog.h"
#include "support/SimDaemon.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kDorvex = "5A10C3E2D4B60001-00A0B1-0000DE0001";
constexpr const char* kTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";

class LateDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Short, whatever TMPDIR is: the socket path must fit a socket address. Its folder does
        // not exist until the daemon makes it.
        char tmpl[] = "/tmp/qv-late-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ::setenv("QUIVEN_SIM_SOCKET", (dir + "/run/sim.sock").c_str(), 1);
        ::setenv("QUIVEN_SIM_ROOT", (dir + "/root").c_str(), 1);
        // The daemon's logs go into the test's folder; this process stores none, so that no late
        // line can make the folder again after teardown has removed it.
        ::setenv("QUIVEN_LOG_DIR", (dir + "/log").c_str(), 1);
        platform::oslog::setStoreDirectory("");
        // The client writes the app-group preferences: into the test's folder, removed with it.
        platform::defaults::Defaults::setDirectory(dir + "/defaults");
    }
    void TearDown() override
    {
        if (client) {
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        daemon.stop();
        platform::iokit::IOResetDefaultConnection();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void startDaemon()
    {
        const std::string line = daemon.start(QUIVEN_SIM_EXE, {"--root", dir + "/root", "--scenario", QUIVEN_SIM_SCENARIO});
        ASSERT_NE(line.find("listening on"), std::string::npos) << line;
    }
    std::vector<std::string> devices() const
    {
        std::vector<std::string> list = client->connectedDevices();
        std::sort(list.begin(), list.end());
        return list;
    }
    static bool waitFor(const std::function<bool()>& done) { return quiven::test::waitUntil(done); }

    std::string dir;
    quiven::test::SimDaemon daemon;
    std::shared_ptr<quiven::DriverClient> client;
};

TEST_F(LateDaemon, DevicesComeWithTheDaemonGoWithItAndComeBackWithTheNextOne)
{
    const std::vector<std::string> both = {kDorvex, kTessuk};
    for (const bool daemonFirst : {false, true}) {
        SCOPED_TRACE(daemonFirst ? "the daemon before the client" : "the client before the daemon");
        if (daemonFirst) {
            ASSERT_NO_FATAL_FAILURE(startDaemon());
        }
        client = quiven::DriverClient::create("main", nullptr, false);
        if (!daemonFirst) {
            EXPECT_TRUE(devices().empty());
            ASSERT_NO_FATAL_FAILURE(startDaemon());
        }
        ASSERT_TRUE(waitFor([&] { return devices() == both; })) << devices().size();

        daemon.stop();
        ASSERT_TRUE(waitFor([&] { return devices().empty(); })) << devices().size();

        ASSERT_NO_FATAL_FAILURE(startDaemon());
        ASSERT_TRUE(waitFor([&] { return devices() == both; })) << devices().size();

        TearDown();
        SetUp();
    }
}

}  // namespace

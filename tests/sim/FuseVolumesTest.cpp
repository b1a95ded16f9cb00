// The stand-in with FUSE volumes: libdrel, through the channel file of a mounted volume, talks to
// the same device as the driver path, and the mounts go with the volumes.
#include "DeviceClient.h"
#include "libdrel/drel.h"
#include "sim/server/Harness.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool mountedBelow(const std::string& dir)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.find(" " + dir) != std::string::npos)
            return true;
    return false;
}

// Waits for the state to change (the mounts are torn down on a queue of their own).
template <class F>
bool eventually(F pred)
{
    return quiven::test::waitUntil(pred, std::chrono::seconds(10), std::chrono::milliseconds(10));
}

TEST(FuseVolumes, LibdrelAndTheDriverPathReachTheSameDevice)
{
    if (!fs::exists("/dev/fuse"))
        GTEST_SKIP() << "/dev/fuse is missing here: FUSE volumes cannot be mounted";
    auto scenario = sim::loadScenario(sim::scenarioPath());
    scenario["fuseVolumes"] = true;
    auto harness = sim::Harness::start({platform::iokit::TransportKind::InProcess, scenario});
    std::string volume = harness->root() + "/root/Volumes/Projects";
    ASSERT_TRUE(fs::exists(fs::symlink_status(volume)));
    if (fs::is_symlink(fs::symlink_status(volume)))
        GTEST_SKIP() << "mounting through FUSE was refused here: the stand-in linked the volume instead";
    ASSERT_TRUE(mountedBelow(volume));
    std::string dorvex = harness->deviceGuid("quiven-dorvex");

    drel_handle handle{};
    ASSERT_EQ(drel_init(volume.c_str(), &handle), 0);
    uint8_t cmd[64] = {};
    cmd[0] = 0x06;  // Identify, CNS 1 (controller)
    cmd[40] = 1;
    std::vector<uint8_t> viaDrel(4096);
    EXPECT_EQ(drel_cmd_exec(&handle, cmd, sizeof cmd, viaDrel.data(), viaDrel.size()), 0);
    EXPECT_EQ(drel_fini(&handle), 0);

    {
        DeviceClient client(dorvex);
        ASSERT_TRUE(client.ok());
        auto viaDriver = client.identifyController(1);
        ASSERT_TRUE(viaDriver);
        EXPECT_TRUE(std::equal(viaDrel.begin() + 112, viaDrel.begin() + 128, viaDriver->begin() + 112));
        EXPECT_TRUE(std::any_of(viaDrel.begin() + 112, viaDrel.begin() + 128, [](uint8_t b) { return b != 0; }));
    }

    // The volume goes with its device; the stand-in's end takes the other mounts with it.
    ASSERT_EQ(harness->control({{"op", "unplug"}, {"device", dorvex}})["result"], 0);
    EXPECT_TRUE(eventually([&] { return !mountedBelow(volume) && !fs::exists(fs::symlink_status(volume)); }));
    std::string root = harness->root();
    ASSERT_TRUE(mountedBelow(root));  // the other device's volume
    harness.reset();
    EXPECT_FALSE(mountedBelow(root));
}

}  // namespace

// The install volume a device presents: its disk and volume on each host it is connected to,
// with or without the storage driver, kept across a restart from the saved state.
#include "sim/server/Simulator.h"

#include <gtest/gtest.h>

#include <filesystem>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The host's disks but its own internal disk0.
json disksOf(const json& state, const std::string& hostid)
{
    json out = json::array();
    for (const auto& d : state["disks"])
        if (d["hostid"] == hostid && d["bsd"] != "disk0")
            out.push_back(d);
    return out;
}

}  // namespace

TEST(StandInInstallVolume, ADiskWithOneFatVolumeMountedOnTheHost)
{
    std::string root = (fs::temp_directory_path() / "quiven-sim-install-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(root.data()));
    sim::Simulator::Options o;
    o.root = root;
    o.selfHostId = "SELF";
    o.selfHostName = "self";
    o.scenario = json::parse(R"({"hosts": [{"self": true}, {"hostid": "OTHER"}], "kext": {"loaded": false},
        "devices": [
          {"platform": "quiven-tessuk", "name": "T", "installVolume": true,
           "connections": [{"host": "self", "port": 1}]},
          {"platform": "quiven-dorvex", "name": "D", "ports": 2, "installVolume": {"name": "SETUP", "model": "quiven D"},
           "connections": [{"host": "OTHER", "port": 2}]}]})");
    std::string uuid;
    for (int run = 0; run < 2; ++run) {  // the second run starts from the saved state
        auto s = sim::Simulator::create(o);
        ASSERT_TRUE(s) << s.error();
        json state = (*s)->state();
        json disks = disksOf(state, "SELF");
        ASSERT_EQ(disks.size(), 2u) << disks.dump();
        EXPECT_EQ(disks[0]["description"]["DAMediaWhole"], true);
        const json& vol = disks[1]["description"];
        EXPECT_EQ(vol["DAVolumeName"], "QUIVEN");
        EXPECT_EQ(vol["DAVolumeKind"], "msdos");
        EXPECT_EQ(vol["DADeviceModel"], "quiven-tessuk");
        EXPECT_EQ(vol["DAMediaContent"], "DOS_FAT_32");
        EXPECT_EQ(vol["DAVolumePath"], root + "/Volumes/QUIVEN");
        EXPECT_TRUE(fs::is_directory(root + "/Volumes/QUIVEN"));
        if (run == 0)
            uuid = vol["DAMediaUUID"];
        EXPECT_EQ(vol["DAMediaUUID"], uuid);
        // The other host is not connected: its device shows nothing here and mounts nothing.
        EXPECT_TRUE(disksOf(state, "OTHER").empty());
        EXPECT_FALSE(fs::exists(root + "/Volumes/SETUP"));
    }
    fs::remove_all(root);
}

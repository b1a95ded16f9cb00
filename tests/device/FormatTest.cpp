// The format of a new container's disk through the format script and the stand-in's disk tool:
// the script's arguments, the named volume appearing once the claim ends and getting the device
// icon, "raw" writing nothing, missing resources and refused arguments running nothing and
// keeping the claim, the tool's refusals and the time limit failing the format. Needs the
// stand-in's tool (not built in the sanitizer build).
#include "device/ContainerFixture.h"

#include "device/FormatScript.h"
#include "platform/bundle/Bundle.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>
#include <unistd.h>

using quiven::DriverError;
namespace da = platform::diskarbitration;
namespace fs = std::filesystem;

namespace {

std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class Format : public ContainerFixture {
protected:
    void SetUp() override
    {
#ifndef QUIVEN_SIM_TOOL
        GTEST_SKIP() << "the stand-in's disk tool is not built here";
#else
        ::setenv("QUIVEN_DISK_TOOL", QUIVEN_SIM_TOOL, 1);
        ::unsetenv("QUIVEN_FORMAT_TIME_LIMIT");
        startContainers({{{"name", "Alpha"}, {"size", 1000000000000}, {"attached", {"self"}},
                          {"volumes", {{{"name", "Alpha"}, {"kind", "apfs"}}}}}},
                        1, {}, true);
#endif
    }
    void TearDown() override
    {
        ::unsetenv("QUIVEN_DISK_TOOL");
        ::unsetenv("QUIVEN_FORMAT_TIME_LIMIT");
        platform::bundle::installMain({});
        std::error_code ec;
        if (!scratch.empty())
            fs::remove_all(scratch, ec);
        ContainerFixture::TearDown();
    }

    // A new container of the name, claimed, with its storage device; its disk's BSD name.
    std::string create(const std::string& name)
    {
        auto heard = command([&](auto done) {
            client->createContainer({.capacity = 1ull << 30, .flbas = 0, .blksize = 4096, .name = name, .type = "apfsi"}, done);
        });
        EXPECT_FALSE(heard.error);
        guids[name] = container(name)["nguid"];
        EXPECT_TRUE(driver->waitFor([&] { return client->storageDevices().count(guids[name]) != 0; }));
        return heard.result.value_or("");
    }
    Heard<bool> format(const std::string& name, const std::string& bsd, const std::string& type)
    {
        return errorCommand([&](auto done) { client->formatContainer(name, bsd, type, done); });
    }
    bool claimed(const std::string& bsd) { return da::DADiskIsClaimed(disk(bsd)); }
    // A folder of the test's own, removed at the end.
    fs::path scratchFolder()
    {
        if (scratch.empty()) {
            std::string tmpl = (fs::temp_directory_path() / "quiven-format-test-XXXXXX").string();
            scratch = ::mkdtemp(tmpl.data());
        }
        return scratch;
    }
    // Waits for something no change of the driver client announces (a file the icon script
    // writes), ten seconds at most.
    static bool eventually(const std::function<bool()>& condition)
    {
        return quiven::test::waitUntil(condition, std::chrono::seconds(10), std::chrono::milliseconds(10));
    }
    bool expectFormatFailed(const Heard<bool>& heard)
    {
        return heard.error && heard.error->is(DriverError::formatFailed);
    }

    fs::path scratch;
};

TEST_F(Format, TheScriptWritesTheNamedVolumeWhichGetsTheIcon)
{
    // Shell words, a leading dash and a pattern: all of it is the name, and nothing runs.
    const std::string name = "-n Fresh $(touch PWNED) `touch PWNED`;*";
    const std::string bsd = create("Fresh");
    ASSERT_TRUE(claimed(bsd));
    auto heard = format(name, bsd, "apfsi");
    ASSERT_FALSE(heard.error) << heard.error->localizedDescription();
    EXPECT_FALSE(heard.onQueue);  // on the thread that saw the script end
    const std::string icon = *platform::bundle::pathForResource("device-os11", "icns");
    EXPECT_TRUE(logged("args:\n" + icon + " apfsi " + name + " " + bsd + "\n"));
    EXPECT_FALSE(claimed(bsd));

    auto fresh = device("Fresh");
    std::optional<std::string> mountPoint;
    ASSERT_TRUE(driver->waitFor([&] {
        for (const auto& [uuid, volume] : fresh->volumes())
            if (volume->volName == name && volume->volPath)
                mountPoint = volume->volPath;
        return mountPoint.has_value();
    }));
    EXPECT_EQ(container("Fresh")["volumes"][0]["kind"], "apfs");
    EXPECT_TRUE(eventually([&] { return fs::exists(fs::path(*mountPoint) / ".VolumeIcon.icns"); }));
    EXPECT_EQ(fileBytes(fs::path(*mountPoint) / ".VolumeIcon.icns"), fileBytes(icon));
    EXPECT_FALSE(fs::exists("PWNED"));
    EXPECT_FALSE(fs::exists(fs::path(icon).parent_path() / "PWNED"));
}

TEST_F(Format, RawWritesNothingAndEndsTheClaim)
{
    const std::string bsd = create("Raw");
    auto heard = format("Raw", bsd, "raw");
    EXPECT_FALSE(heard.error);
    EXPECT_FALSE(logged("runCommand"));
    EXPECT_FALSE(claimed(bsd));
    EXPECT_TRUE(container("Raw")["volumes"].empty());
}

TEST_F(Format, MissingResourcesKeepTheClaim)
{
    const std::string bsd = create("Fresh");
    const std::string icon = *platform::bundle::pathForResource("device-os11", "icns");
    const fs::path resources = scratchFolder();
    platform::bundle::installMain({.resourceDirectory = resources.string()});
    EXPECT_TRUE(expectFormatFailed(format("Fresh", bsd, "apfsi")));
    EXPECT_TRUE(logged("failed to find volume icon"));
    fs::copy_file(icon, resources / "device-os11.icns");
    EXPECT_TRUE(expectFormatFailed(format("Fresh", bsd, "apfsi")));
    EXPECT_TRUE(logged("failed to find format script"));
    EXPECT_FALSE(logged("runCommand"));
    EXPECT_TRUE(claimed(bsd));
}

TEST_F(Format, ArgumentsTheToolWouldNotTakeRunNothing)
{
    const std::string bsd = create("Fresh");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"Fresh", bsd + "s1"}, {"Fresh", "disk"},  {"Fresh", "../" + bsd},         {"Fresh", bsd + ";true"},
        {"Fresh", " " + bsd},  {"", bsd},          {"a/b", bsd},                    {std::string(256, 'x'), bsd},
    };
    for (const auto& [name, disk] : refused)
        EXPECT_TRUE(expectFormatFailed(format(name, disk, "apfsi"))) << name << " on " << disk;
    EXPECT_FALSE(logged("runCommand"));
    EXPECT_TRUE(claimed(bsd));
}

TEST_F(Format, TheToolsRefusalFailsTheFormat)
{
    const std::string alpha = *device("Alpha")->bsdName();
    EXPECT_TRUE(expectFormatFailed(format("Again", alpha, "apfsx")));
    EXPECT_TRUE(logged("format script failed: "));
    EXPECT_TRUE(logged("quiven-sim: " + alpha + " has a mounted volume: Alpha"));
    EXPECT_EQ(container("Alpha")["volumes"][0]["name"], "Alpha");
}

TEST_F(Format, TheTimeLimitEndsAScriptThatHangs)
{
    EXPECT_EQ(quiven::formatScriptTimeLimit(), std::chrono::seconds(300));
    ::setenv("QUIVEN_FORMAT_TIME_LIMIT", "soon", 1);
    EXPECT_EQ(quiven::formatScriptTimeLimit(), std::chrono::seconds(300));
    ::setenv("QUIVEN_FORMAT_TIME_LIMIT", "0.2", 1);
    EXPECT_EQ(quiven::formatScriptTimeLimit(), std::chrono::milliseconds(200));

    const fs::path tool = scratchFolder() / "hanging-tool";
    std::ofstream(tool) << "#!/bin/sh\nexec sleep 600\n";
    fs::permissions(tool, fs::perms::owner_all);
    ::setenv("QUIVEN_DISK_TOOL", tool.c_str(), 1);
    const std::string bsd = create("Fresh");
    EXPECT_TRUE(expectFormatFailed(format("Fresh", bsd, "apfsi")));
    EXPECT_TRUE(logged("format script failed: "));
    EXPECT_FALSE(claimed(bsd));
}

// The stand-in's disk tool: what it refuses, and a new volume that waits for the claim to end.
TEST_F(Format, TheDiskToolRefusesWhatIsNoFreeContainerDisk)
{
    const std::string bsd = create("Fresh");
    const std::string alpha = *device("Alpha")->bsdName();
    auto formatDisk = [&](const std::string& disk, const std::string& type, const std::string& name) {
        return harness->control({{"op", "disk.format"}, {"bsd", disk}, {"type", type}, {"name", name}});
    };
    const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
        {alpha + "s2", "apfsi", "X"}, {"disk999", "apfsi", "X"}, {alpha, "apfsi", "X"},  // mounted
        {bsd, "hfs", "X"},            {bsd, "raw", "X"},          {bsd, "apfsi", ""},
        {bsd, "apfsi", "a/b"},        {bsd, "apfsi", std::string(256, 'x')},
    };
    for (const auto& [disk, type, name] : refused) {
        auto reply = formatDisk(disk, type, name);
        EXPECT_TRUE(reply.contains("error")) << disk << " " << type << " " << name << ": " << reply.dump();
    }
    EXPECT_TRUE(harness->control({{"op", "disk.icon"}, {"volume", "Nowhere"}, {"icon", "/dev/null"}}).contains("error"));

    // Claims do not stop the formatter, but the volume shows only once the claim has ended.
    ASSERT_EQ(formatDisk(bsd, "exfat", std::string(255, 'n')).value("result", -1), 0);
    EXPECT_TRUE(container("Fresh")["volumes"].empty());
    EXPECT_FALSE(format("", bsd, "raw").error);
    ASSERT_EQ(container("Fresh")["volumes"].size(), 1u);
    EXPECT_EQ(container("Fresh")["volumes"][0]["name"], std::string(255, 'n'));
    EXPECT_EQ(container("Fresh")["volumes"][0]["kind"], "exfat");
}

}  // namespace

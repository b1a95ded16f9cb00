// The install volume through the stand-in's disks, the desktop launch through a workspace whose
// launcher the test holds, the start line, and the application folder.
#include "SimFixture.h"
#include "foundation/ProcessFolder.h"
#include "foundation/app/AppVersions.h"
#include "foundation/app/ApplicationFolder.h"
#include "foundation/app/DesktopLaunch.h"
#include "foundation/app/InstallVolume.h"
#include "foundation/preferences/Preferences.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/TempFolder.h"
#include "platform/filemanager/MountedVolumes.h"
#include "platform/oslog/OSLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace quiven;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// One device of the desktop model on port 1 of this host that presents an install volume.
json installDevice(const std::string& name, const json& installVolume)
{
    // installVolume is passed on unchanged. The cases use true for a default volume, false for
    // none, and an object to override single properties such as the name, kind or model.
    return {{"platform", "quiven-dorvex"}, {"name", name}, {"connections", {{{"host", "self"}, {"port", 1}}}},
            {"installVolume", installVolume}};
}

// The devices keep their order, which matters because the search below takes the first match. The
// connections made above name the host "self", the one host defined here.
json scenario(std::vector<json> devices, bool kextLoaded)
{
    return {{"hosts", {{{"self", true}}}}, {"kext", {{"loaded", kextLoaded}}}, {"devices", devices}};
}

}  // namespace

// A volume has to pass on its maker, its file system and its name. The name matches as "QUIVEN" or
// "quiven", while the mixed-case "Quiven" is refused, so this is not a comparison that ignores
// case.
TEST(InstallVolume, TheFirstFatVolumeOfTheMakersDeviceNamedQuiven)
{
    const json other = {{"model", "Other Maker Disk"}};
    const json apfs = {{"kind", "apfs"}};
    // The same four devices appear twice, with the kernel extension unloaded and loaded, and the
    // answer must not change. Volumes of equal name get numbered mount points: A takes "QUIVEN", B
    // "QUIVEN 1" and C "QUIVEN 2", which is the one expected.
    struct Case {
        std::vector<json> devices;
        bool kextLoaded;
        std::optional<std::string> expected;  // the mount point's name
    } cases[] = {
        // Another maker's FAT volume and the maker's APFS volume come first and are skipped;
        // of the two that qualify the first in the listing wins.
        {{installDevice("A", other), installDevice("B", apfs), installDevice("C", true), installDevice("D", true)},
         false, "QUIVEN 2"},
        {{installDevice("A", other), installDevice("B", apfs), installDevice("C", true), installDevice("D", true)},
         true, "QUIVEN 2"},
        {{installDevice("E", {{"name", "quiven"}})}, true, "quiven"},
        {{installDevice("F", {{"name", "quiven"}, {"model", "Other Maker Disk"}})}, true, std::nullopt},
        {{installDevice("G", {{"name", "Quiven"}})}, true, std::nullopt},
        {{installDevice("H", false)}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto h = simfixture::start(scenario(c.devices, c.kextLoaded));
        auto found = findDeviceFATVolume();
        if (c.expected)
            EXPECT_EQ(found, h->sim().root() + "/Volumes/" + *c.expected);
        else
            EXPECT_EQ(found, std::nullopt) << c.devices[0]["name"];
    }
    // The file manager reads each volume's own name, whatever its mount point is called.
    auto h = simfixture::start(scenario({installDevice("C", true), installDevice("D", true)}, false));
    auto volumes = platform::filemanager::mountedVolumes();
    // Checked with an assertion that ends the test, since the lines below index both entries.
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[1].path, h->sim().root() + "/Volumes/QUIVEN 1");
    EXPECT_EQ(volumes[0].name, "QUIVEN");
    EXPECT_EQ(volumes[1].name, "QUIVEN");
}

TEST(InstallVolume, NoneWithoutTheStandIn)
{
    simfixture::noDriver();
    EXPECT_EQ(findDeviceFATVolume(), std::nullopt);
}

// The order of the calls carries the test: first without a registered application, then with a tab
// and device, then with neither. Each step starts from the values the one before it left behind.
TEST(DesktopLaunch, WritesOrRemovesBothKeysAndOpens)
{
    processFolder();
    Preferences::resetDefaults();
    std::vector<std::string> launched;
    platform::workspace::Workspace workspace;
    // The launcher only records the path and reports success, so no process is started.
    workspace.setLauncher([&](const std::string& executable) {
        launched.push_back(executable);
        return true;
    });
    // Not installed: nothing written, nothing opened.
    Preferences::quivenLaunchTab().setWrappedValue("usage");
    Preferences::quivenLaunchDevice().setWrappedValue("OLD");
    // No application is registered yet. The two values set above are deliberately different from
    // the arguments, so a write made before the lookup would show.
    launchDesktopApp(NavigationTab::status, "DEV", workspace);
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "usage");
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), "OLD");
    EXPECT_TRUE(launched.empty());

    workspace.registerApplication("com.quiven.app.quivenApp", "/opt/quiven/quiven-utility");
    launchDesktopApp(NavigationTab::status, "DEV", workspace);
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "status");
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), "DEV");
    // None has to remove the keys and not just skip them. Otherwise "status" and "DEV" from the
    // previous launch would still be there for the application to read.
    launchDesktopApp(std::nullopt, std::nullopt, workspace);
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt);
    // Two entries for three calls: the call made before the registration added none.
    EXPECT_EQ(launched, (std::vector<std::string>{"/opt/quiven/quiven-utility", "/opt/quiven/quiven-utility"}));
    Preferences::resetDefaults();
}

// Each missing value has its own placeholder, so the line keeps its order of fields. The last case
// stores the short version as the number 2, and a value that is not text counts as unknown.
TEST(AppVersions, StartLineWithPlaceholders)
{
    struct Case {
        std::string identifier;
        json info;
        std::string line;
    } cases[] = {
        {"com.quiven.app.quivenApp",
         {{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "412"}, {"com.quiven.version", "2.1 (b412)"}},
         "started app com.quiven.app.quivenApp 2.1 412 2.1 (b412)"},
        {"com.quiven.app.quivenApp", {{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "412"}},
         "started app com.quiven.app.quivenApp 2.1 412 (unknown long version)"},
        {"", {{"CFBundleShortVersionString", 2}},
         "started app (unknown bundle) (unknown short version) (unknown build version) (unknown long version)"},
    };
    for (const auto& c : cases) {
        platform::bundle::installMain({c.identifier, c.info, "", ""});
        // The capture is made anew in each round and before the call, so exactly one record is
        // expected per case.
        platform::oslog::ScopedCapture capture;
        logAppStarted();
        auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.line);
        EXPECT_EQ(records[0].type, platform::oslog::Type::Default);
    }
    platform::bundle::installMain({"b", {{"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "7"}}, "", ""});
    EXPECT_EQ(appShortVersion(), "1.0");
    EXPECT_EQ(appBuildVersion(), "7");
    platform::bundle::installMain({});
}

TEST(ApplicationFolder, MadeBelowApplicationSupportWhenMissing)
{
    TempFolder tmp;
    // This folder does not exist yet in the new temporary folder, so the first call has to make
    // both it and "quiven" below it.
    const std::string support = tmp.path() + "/support";
    ::setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
    platform::oslog::ScopedCapture capture;
    EXPECT_EQ(applicationSupportDirectory(), support + "/quiven");
    EXPECT_TRUE(fs::is_directory(support + "/quiven"));
    EXPECT_EQ(applicationSupportDirectory("Logs"), support + "/quiven/Logs");
    EXPECT_EQ(applicationSupportDirectory("Logs"), support + "/quiven/Logs");  // it exists now
    // A name with a slash works as a path: "Update" is missing as well and is made on the way to
    // "image-2.1".
    EXPECT_EQ(applicationSupportDirectory("Update/image-2.1"), support + "/quiven/Update/image-2.1");

    // A file where a folder belongs: logged, none.
    TempFolder::writeFile(support + "/quiven/Reports", "not a folder");
    // Two ways to fail on the same file: "Reports" is itself not a folder, and "Reports/2024"
    // would need it as its parent.
    EXPECT_EQ(applicationSupportDirectory("Reports"), std::nullopt);
    EXPECT_EQ(applicationSupportDirectory("Reports/2024"), std::nullopt);
    // Counts the records that start with the message, adding 1 for each match. Two failed calls
    // have to give two records, and the successful calls above none.
    int created = 0;
    for (const auto& r : capture.records())
        created += r.message.rfind("failed to create app directory in ApplicationSupport: ", 0) == 0;
    EXPECT_EQ(created, 2);
    // The file in the way must survive; making room by deleting it would lose a user's data.
    EXPECT_TRUE(fs::is_regular_file(support + "/quiven/Reports"));

    // Without the setting the data home holds it; without any home there is none, logged.
    ::unsetenv("QUIVEN_APP_SUPPORT_DIR");
    ::setenv("XDG_DATA_HOME", (tmp.path() + "/data").c_str(), 1);
    EXPECT_EQ(applicationSupportDirectory(), tmp.path() + "/data/quiven");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // The setting, the data home and HOME are all unset by now, so no place is left to derive a
    // folder from.
    EXPECT_EQ(applicationSupportDirectory(), std::nullopt);
    EXPECT_TRUE(capture.contains("failed to get ApplicationSupport directory: "));
}

// Host, operating-system and storage-driver values, the driver bundle's versions and the log
// objects.
#include "SimFixture.h"

#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"
#include "foundation/host/KextBundleVersions.h"
#include "platform/bundle/Bundle.h"
#include "platform/oslog/OSLog.h"
#include "platform/sysinfo/SysInfo.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <utility>

using namespace quiven;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

int linesContaining(const platform::oslog::ScopedCapture& c, const std::string& text)
{
    int n = 0;
    for (const auto& r : c.records())
        n += r.message.find(text) != std::string::npos;
    return n;
}

}  // namespace

TEST(HostInfo, OperatingSystemValuesComeFromThisMachine)
{
    simfixture::noDriver();
    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(hostName(), std::string(u.nodename));
    EXPECT_EQ(osVersion(), std::string(u.release));
    // The product version is the release file's VERSION_ID, quotes removed; none without one.
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12"},
        {"VERSION_ID=24.04\n", "24.04"},
        {"VERSION_ID='3.19.1'\nID=alpine\n", "3.19.1"},
        {"ID=arch\n", std::nullopt},
    };
    std::string file = testing::TempDir() + "os-release-" + std::to_string(::getpid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(file) << c.text;
        ::setenv("QUIVEN_OS_RELEASE", file.c_str(), 1);
        EXPECT_EQ(osProductVersion(), c.expected);
        ::unsetenv("QUIVEN_OS_RELEASE");
    }
    // A value longer than a first read takes comes whole.
    const std::string longVersion(600, '7');
    std::ofstream(file) << "VERSION_ID=" << longVersion << "\n";
    ::setenv("QUIVEN_OS_RELEASE", file.c_str(), 1);
    EXPECT_EQ(osProductVersion(), longVersion);
    ::unsetenv("QUIVEN_OS_RELEASE");
    std::remove(file.c_str());
    // With no storage driver loaded its values are absent.
    EXPECT_EQ(kextHostID(), std::nullopt);
    EXPECT_EQ(kextVersion(), std::nullopt);
    EXPECT_EQ(sysctlString("no.such.value"), std::nullopt);
}

TEST(HostInfo, DriverValuesWhileTheDriverRuns)
{
    auto h = simfixture::start();
    EXPECT_EQ(kextVersion(), "1.4.0");
    EXPECT_EQ(kextHostID(), platform::iokit::defaultHostId());
}

TEST(HostInfo, OlderThan13)
{
    struct Case {
        const char* version;
        bool older;
    } cases[] = {{"13.0", false},   {"14.2", false},  {"14.2.1", false}, {"12.6", true}, {"11", true},
                 {"10.15.7", true}, {"", false},      {"x", false},      {"garbage", false}, {"12abc", false},
                 {"12.", false},    {"12..1", false}, {" 12", false},    {"-12", false}, {".12", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isOlderThan13(c.version), c.older) << '"' << c.version << '"';
}

TEST(HostInfo, MacOSVersionIsTheCurrentOneUnlessTheSettingNamesAnother)
{
    ::unsetenv("QUIVEN_MACOS_VERSION");
    EXPECT_FALSE(isMacOSOlderThan13());  // whatever release this distribution is
    for (const auto& [setting, older] : {std::pair{"12.6", true}, {"14.2", false}, {"", false}}) {
        ::setenv("QUIVEN_MACOS_VERSION", setting, 1);
        EXPECT_EQ(isMacOSOlderThan13(), older) << '"' << setting << '"';
    }
    ::unsetenv("QUIVEN_MACOS_VERSION");
}

TEST(KextBundleVersions, FromTheInstalledBundle)
{
    struct Case {
        const char* what;
        Json bundle;  // null: the running driver's version
        KextBundleVersions expected;
        int logged;
    } cases[] = {
        {"running version", nullptr, {"1.4.0", "1.4.0", "1.4.0"}, 0},
        {"installed differs from the running one",
         {{"CFBundleShortVersionString", "1.5.0"}, {"CFBundleVersion", "150"}, {"com.quiven.version", "1.5.0 (b150)"}},
         {"1.5.0", "150", "1.5.0 (b150)"},
         0},
        {"a value that is not text", {{"CFBundleShortVersionString", 15}, {"CFBundleVersion", "150"}},
         {std::nullopt, "150", std::nullopt},
         0},
        {"bundle missing", false, {}, 0},
        {"damaged file", "<?xml version=\"1.0\"?><plist><dict><key>CFBundleVersion</key>", {}, 1},
        {"top level not a dictionary", "<plist version=\"1.0\"><array><string>1</string></array></plist>", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json s = simfixture::defaultScenario();
        if (!c.bundle.is_null())
            s["kext"] = {{"bundle", c.bundle}};
        auto h = simfixture::start(s);
        EXPECT_EQ(kextInfoPlistPath(), h->sim().root() + "/Library/Extensions/quiven.kext/Contents/Info.plist");
        platform::oslog::ScopedCapture capture;
        EXPECT_EQ(kextBundleVersions(), c.expected);
        EXPECT_EQ(linesContaining(capture, "error reading kext plist at " + kextInfoPlistPath() + ": "), c.logged);
        EXPECT_EQ(linesContaining(capture, "kext plist"), c.logged);
        EXPECT_EQ(kextVersion(), "1.4.0");  // the loaded driver is another matter
    }
}

TEST(AppLog, SubsystemAndCategories)
{
    EXPECT_EXIT(
        {
            platform::oslog::ScopedCapture capture;
            appLog().log("line");
            cloudLog().log("cloud line");
            auto r = capture.records();
            bool ok = r.size() == 2 && r[0].subsystem == "com.quiven" && r[0].category == "default" &&
                      r[1].subsystem == "com.quiven" && r[1].category == "cloud" && &appLog() == &appLog();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AppLongVersion, TextValueOnly)
{
    EXPECT_EXIT(
        {
            platform::bundle::installMain({"com.quiven.utility", {{"com.quiven.version", "2.0 (b7)"}}, "", ""});
            bool ok = appLongVersion() == "2.0 (b7)";
            platform::bundle::installMain({"com.quiven.utility", {{"com.quiven.version", 7}}, "", ""});
            ok = ok && !appLongVersion();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The versions are asked for at every refresh of the views and a settled file is read once; a
// rewrite of the installed bundle must still show at the next read, however it was rewritten.
TEST(KextBundleVersions, ARewrittenBundleIsReadAgain)
{
    const fs::path folder = fs::temp_directory_path() / ("kext-rewrite-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "Info.plist").string();
    const auto write = [&](const char* version, bool inPlace) {
        const std::string target = inPlace ? path : path + ".new";
        std::ofstream(target, std::ios::binary | std::ios::trunc)
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>"
            << version << "</string></dict></plist>";
        // The same old modification time each time, as an installer that keeps the bundle's.
        const timespec old[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), old, 0), 0);
        if (!inPlace)
            fs::rename(target, path);
    };
    // The file settles, as an installed driver's has: its change time lies seconds before the read
    // (more than the two of the coarsest file system's time step). No call sets a change time, so
    // the test waits for the clock to pass it.
    write("1.4.0", true);
    ASSERT_TRUE(quiven::test::waitUntil([&] {
        struct stat st{};
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return ::stat(path.c_str(), &st) == 0 && st.st_ctim.tv_sec + 2 < now.tv_sec;
    }, std::chrono::seconds(20), std::chrono::milliseconds(50)));
    EXPECT_EQ(kextBundleVersions(path).shortVersion, "1.4.0");
    EXPECT_EQ(kextBundleVersions(path).shortVersion, "1.4.0");
    // Same size and the same modification time: only the change time tells.
    write("1.6.0", true);
    EXPECT_EQ(kextBundleVersions(path).shortVersion, "1.6.0");
    write("1.5.0", false);
    EXPECT_EQ(kextBundleVersions(path).shortVersion, "1.5.0");
    fs::remove(path);
    EXPECT_EQ(kextBundleVersions(path), KextBundleVersions{});
    fs::remove_all(folder);
}

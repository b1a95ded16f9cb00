/*
 * Checks how a host description is put together from a set of replaceable queries, and how two of
 * the real sources, the os-release text and the kext version file, are read. The fake host answers
 * through callbacks, so its members can be changed until the build runs. The joined OS version
 * needs both of its parts, and whatever no query answers is left out of the encoded JSON.
 */
#include "logpages/LogHost.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/oslog/OSLog.h"

using namespace quiven;

namespace {

using Text = std::optional<std::string>;

// Queries that answer as told and count how often the build was read.
struct FakeHost {
    // The tests fill these by position, so their order matters; members left out of the braces
    // stay empty.
    Text product, build, running, model, app;
    KextBundleVersions bundle;
    int buildReads = 0;

    // The callbacks capture this fake by pointer, so it must outlive the returned queries. Answers
    // are read when a query is called, not here.
    LogHostQueries queries()
    {
        LogHostQueries q;
        q.osProductVersion = [this] { return product; };
        q.osVersion = [this] { ++buildReads; return build; };
        q.kextVersion = [this] { return running; };
        q.hostModel = [this] { return model; };
        q.kextBundleVersions = [this] { return bundle; };
        q.appLongVersion = [this] { return app; };
        return q;
    }
};

}  // namespace

TEST(LogHost, FieldsFromTheQueries)
{
    FakeHost h{"14.5", "23F79", "1.6.2", "Mac14,13", "3.2.0 (812)", {"1.6", "160", "1.6.1"}};
    const LogHost host = LogHost::build(h.queries());
    EXPECT_EQ(host.os_version, "mac_14.5^23F79");
    EXPECT_EQ(host.machine, "Mac14,13");
    EXPECT_EQ(host.app_version, "mac_3.2.0 (812)");
    EXPECT_EQ(host.driver_version, "mac_1.6.1");  // only the bundle's own version entry
    EXPECT_EQ(host.driver_version_running, "mac_1.6.2");
    EXPECT_EQ(json::encode(host),
              R"x({"os_version":"mac_14.5^23F79","machine":"Mac14,13","app_version":"mac_3.2.0 (812)",)x"
              R"x("driver_version":"mac_1.6.1","driver_version_running":"mac_1.6.2"})x");
}

TEST(LogHost, AbsentQueriesLeaveFieldsAbsent)
{
    FakeHost noBuild{"14.5", std::nullopt};
    EXPECT_FALSE(LogHost::build(noBuild.queries()).os_version);

    FakeHost noProduct{std::nullopt, "23F79"};
    EXPECT_FALSE(LogHost::build(noProduct.queries()).os_version);
    EXPECT_EQ(noProduct.buildReads, 0);  // without a product version the build is not read

    FakeHost notInstalled;
    notInstalled.running = "1.6.2";
    // The first two versions are known and still do not stand in for the missing third, while the
    // running version comes from a query of its own.
    notInstalled.bundle = {"1.6", "160", std::nullopt};
    const LogHost a = LogHost::build(notInstalled.queries());
    EXPECT_FALSE(a.driver_version);
    EXPECT_EQ(a.driver_version_running, "mac_1.6.2");

    FakeHost notLoaded;
    notLoaded.bundle.quivenVersion = "1.6.1";
    const LogHost b = LogHost::build(notLoaded.queries());
    EXPECT_EQ(b.driver_version, "mac_1.6.1");
    EXPECT_FALSE(b.driver_version_running);
    EXPECT_EQ(json::encode(b), R"({"driver_version":"mac_1.6.1"})");

    FakeHost emptyApp;
    // Empty text counts as an answer and still gets the prefix; only an absent value leaves the
    // field out.
    emptyApp.app = "";
    EXPECT_EQ(LogHost::build(emptyApp.queries()).app_version, "mac_");
}

TEST(LogHost, ThisLinuxHost)
{
    // On Linux the kernel release takes the place of the build, so version 12 with release 6.1.0
    // would give mac_12^6.1.0.
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    const LogHost host = LogHost::build();
    const auto product = LogHostQueries::host().osProductVersion();
    if (!product)
        GTEST_SKIP() << "this host's os-release has no VERSION_ID";
    EXPECT_EQ(host.os_version, "mac_" + *product + "^" + u.release);
}

TEST(LogHostQueries, OsReleaseVersionId)
{
    // Double quotes, single quotes and no quotes all give the bare value, and BUILD_ID is no
    // substitute for a missing VERSION_ID.
    EXPECT_EQ(osReleaseVersionId("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n"), "12");
    EXPECT_EQ(osReleaseVersionId("VERSION_ID=24.04"), "24.04");
    EXPECT_EQ(osReleaseVersionId("VERSION_ID='3.19'"), "3.19");
    EXPECT_FALSE(osReleaseVersionId("NAME=Arch Linux\nBUILD_ID=rolling\n"));
}

TEST(LogHostQueries, KextBundleVersions)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("qv_kext_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const char* text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    };

    // The file holds JSON despite its name. CFBundleVersion is a number here, which loses that one
    // entry and leaves the other two readable.
    const auto full = readKextBundleVersions(write("full.plist",
        R"({"CFBundleShortVersionString": "1.6", "CFBundleVersion": 160, "com.quiven.version": "1.6.1"})"));
    EXPECT_EQ(full.shortVersion, "1.6");
    EXPECT_FALSE(full.bundleVersion);  // not text
    EXPECT_EQ(full.quivenVersion, "1.6.1");

    const auto missing = readKextBundleVersions((dir / "none.plist").string());
    EXPECT_FALSE(missing.shortVersion || missing.bundleVersion || missing.quivenVersion);

    // Started before the read, so that the error line logged for the unparsable file is captured.
    platform::oslog::ScopedCapture capture;
    const std::string bad = write("bad.plist", "<plist");
    const auto broken = readKextBundleVersions(bad);
    EXPECT_FALSE(broken.shortVersion || broken.bundleVersion || broken.quivenVersion);
    EXPECT_TRUE(capture.contains("error reading kext plist at " + bad + ": "));
    std::filesystem::remove_all(dir);
}

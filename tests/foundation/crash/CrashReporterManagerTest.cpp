// The programs' reporter options, and a crash sent at the next start to a local HTTPS server.
#include "foundation/crash/CrashEventScrubber.h"
#include "foundation/crash/CrashReporterManager.h"
#include "platform/crash/CrashHelper.h"
#include "platform/crash/CrashReport.h"
#include "platform/crash/CrashReporter.h"
#include "platform/oslog/OSLog.h"
#include "sim/cloud/TlsMaterial.h"

#include <QtCore/QCoreApplication>
#include <QtHttpServer/QHttpServer>
#include <QtNetwork/QHostAddress>
#include <QtTest/QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/QtApplication.h"

using namespace quiven;
using platform::crash::CrashEvent;
using platform::crash::CrashReport;
using platform::crash::DiagnosticLevel;
using platform::crash::Options;

namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";

// The home folder, user and host occur in several fields, while the libc frame holds none of them
// and so shows what scrubbing must leave alone.
CrashEvent sampleEvent()
{
    CrashEvent e;
    e.program = "/home/alice/apps/quiven-utility";
    e.version = "1.0";
    e.serverName = "alices-box";
    e.user = "alice";
    e.address = "0x0000000000000010";
    e.backtrace = {"/home/alice/apps/quiven-utility(+0x1234) [0x55d0]", "/usr/lib/libc.so.6(+0x42) [0x7f00]"};
    e.logs = {"signed in as alice@example.org"};
    return e;
}

// Fixed names keep the expected texts independent of the machine and account that run the tests.
const CrashEventScrubber kAlice{"/home/alice", "alice", "alices-box"};

class Crashes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quiven::test::ensureQtApplication<QCoreApplication>(); }

    // A local HTTPS server that records the POSTs to the project's path.
    struct Server {
        QTemporaryDir dir;
        QHttpServer http;
        std::vector<std::pair<QByteArray, QByteArray>> posts;  // key header, body
        quint16 port = 0;

        // Has to succeed before dsn() is used, since port is 0 until then. The CA file is written
        // into dir and named in the environment, so it lasts only as long as this Server.
        bool listen()
        {
            const std::string caFile = dir.filePath("ca.pem").toStdString();
            auto tls = sim::cloud::TlsMaterial::make(caFile);
            if (!tls)
                return false;
            ::setenv("QUIVEN_CRASH_CA_FILE", caFile.c_str(), 1);
            // The handler captures this and runs from the event loop, so posts fills only while
            // the test lets Qt process events, and the Server must stay where it is.
            http.route("/42", QHttpServerRequest::Method::Post, [this](const QHttpServerRequest& request) {
                posts.emplace_back(request.value("X-Quiven-Crash-Key"), request.body());
                return QHttpServerResponse(QHttpServerResponder::StatusCode::Ok);
            });
            http.sslSetup(tls->serverConfiguration());
            // Port 0 asks the system for a free port; listen returns the one chosen, or 0 on
            // failure.
            port = http.listen(QHostAddress::LocalHost, 0);
            return port != 0;
        }
        std::string dsn(const char* scheme = "https") const
        {
            return std::string(scheme) + "://" + kKey + "@127.0.0.1:" + std::to_string(port) + "/42";
        }
    };

    static void startWith(const std::string& dsn)
    {
        platform::crash::start([&](Options& o) { CrashReporterManager::shared().configure(o, dsn); });
    }
    // qWaitFor keeps processing events for up to 60 seconds; a plain sleep would also stall the
    // server, which answers on this same thread.
    static bool sendingEnded() { return QTest::qWaitFor([] { return !platform::crash::isSending(); }, 60000); }
};

}  // namespace

TEST_F(Crashes, ConfigureSetsTheFiveOptions)
{
    Options options;
    CrashReporterManager::shared().configure(options, "https://" + kKey + "@crash.example.org/42");
    EXPECT_EQ(options.dsn, "https://" + kKey + "@crash.example.org/42");
    EXPECT_TRUE(options.debug);
    EXPECT_EQ(options.diagnosticLevel, DiagnosticLevel::info);
    EXPECT_FALSE(options.appHangTracking);
    ASSERT_TRUE(options.beforeSend);
    auto sent = options.beforeSend(sampleEvent());
    ASSERT_TRUE(sent);
    // The hook is compared with the scrubber for the current process, not with kAlice, because
    // that is the one configure has to install.
    EXPECT_EQ(*sent, CrashEventScrubber::current().scrub(sampleEvent()));
    EXPECT_TRUE(sent->logs.empty());
}

TEST_F(Crashes, ScrubbingTakesOutHomeUserAndHostAndDropsTheLogs)
{
    const CrashEvent e = kAlice.scrub(sampleEvent());
    // The home folder is replaced as a whole; replacing the user name first would leave
    // /home/<user>/apps instead of ~/apps.
    EXPECT_EQ(e.program, "~/apps/quiven-utility");
    EXPECT_EQ(e.serverName, "<host>");
    EXPECT_EQ(e.user, "<user>");
    EXPECT_EQ(e.backtrace[0], "~/apps/quiven-utility(+0x1234) [0x55d0]");
    EXPECT_EQ(e.backtrace[1], "/usr/lib/libc.so.6(+0x42) [0x7f00]");
    EXPECT_TRUE(e.logs.empty());
    // Names are replaced only where they stand alone. A slash, dot, colon or space ends a name,
    // but a letter does not: alicex, malice and alices-boxes stay, while alice.txt becomes
    // <user>.txt.
    const std::pair<const char*, const char*> texts[] = {
        {"/home/alice", "~"},
        {"/home/alicex/bin", "/home/alicex/bin"},
        {"/srv/alice/alice.txt", "/srv/<user>/<user>.txt"},
        {"malice at alices-box:22", "malice at <host>:22"},
        {"alices-boxes", "alices-boxes"},
    };
    for (const auto& [text, scrubbed] : texts)
        EXPECT_EQ(kAlice.scrub(std::string(text)), scrubbed) << text;
}

TEST_F(Crashes, NextStartWithADsnSendsOneScrubbedPostAndRemovesTheReport)
{
    crashtest::Folders folders;
    folders.use();
    platform::oslog::setStoreDirectory(folders.log());
    // The helper lies below this home folder, so its path in the report names it.
    const std::string home = std::filesystem::path(crashtest::helperPath()).parent_path().parent_path().string();
    ::setenv("HOME", home.c_str(), 1);
    // The helper crashes in its own process and leaves one report behind, which the start further
    // down treats as left over from an earlier run.
    ASSERT_GT(crashtest::runHelper("SIGSEGV").pid, 0);
    ASSERT_EQ(CrashReport::pending(folders.reports()).size(), 1u);

    Server server;
    ASSERT_TRUE(server.listen());
    startWith(server.dsn());
    // Both conditions are needed: the POST is recorded before the sender has its reply, and the
    // report may still be pending until sending has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.posts.empty() && !platform::crash::isSending(); }, 60000));
    ASSERT_EQ(server.posts.size(), 1u);
    EXPECT_EQ(server.posts[0].first.toStdString(), kKey);
    const auto body = nlohmann::json::parse(server.posts[0].second.toStdString());
    EXPECT_EQ(body["signalName"], "SIGSEGV");
    // HOME is two levels above the helper, so its folder and file name are what remain after the
    // tilde.
    EXPECT_EQ(body["program"], "~/crash/crash_helper");
    EXPECT_EQ(body["serverName"], "<host>");
    EXPECT_EQ(body["user"], "<user>");
    EXPECT_EQ(body["logs"], nlohmann::json::array());
    EXPECT_FALSE(body["backtrace"].empty());
    // Searches the raw body, so the home path is also caught in fields that are not compared one
    // by one above.
    EXPECT_EQ(server.posts[0].second.toStdString().find(home), std::string::npos);
    EXPECT_TRUE(CrashReport::pending(folders.reports()).empty());
}

TEST_F(Crashes, WithoutADsnOrWithAnHttpOneNothingIsSentAndTheReportStays)
{
    crashtest::Folders folders;
    folders.use();
    ASSERT_GT(crashtest::runHelper("SIGSEGV").pid, 0);
    Server server;
    ASSERT_TRUE(server.listen());
    platform::oslog::ScopedCapture log;
    // Both rounds use the same report, so it has to survive the start without a DSN to be counted
    // again after the http one.
    for (const std::string& dsn : {std::string(), server.dsn("http")}) {
        startWith(dsn);
        EXPECT_TRUE(sendingEnded());
        // Gives the server one more turn to record a request that has already arrived before posts
        // is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(server.posts.empty()) << dsn;
        EXPECT_EQ(CrashReport::pending(folders.reports()).size(), 1u) << dsn;
    }
    EXPECT_TRUE(log.contains("only https is used"));
}

// A program's DSN: the whole one when set; else its own key at the configured ingest endpoint;
// without an endpoint (or a key of its own) none, and the reports stay here.
TEST(CrashDsnSetting, AProgramsOwnKeyAtTheConfiguredEndpoint)
{
    constexpr const char* key = "b1d8e60f2c7a43958e0d16b4fa27c3e9";
    // Values inherited from the environment would otherwise decide the first result.
    for (const char* name : {"QUIVEN_CRASH_DSN", "QUIVEN_CRASH_ENDPOINT"})
        ::unsetenv(name);
    EXPECT_EQ(quiven::CrashReporterManager::dsnSetting(key), "");
    ::setenv("QUIVEN_CRASH_ENDPOINT", "https://ingest.example:8443/4507", 1);
    // The key goes between the scheme and the host; the port and path of the endpoint are kept.
    EXPECT_EQ(quiven::CrashReporterManager::dsnSetting(key), std::string("https://") + key + "@ingest.example:8443/4507");
    EXPECT_EQ(quiven::CrashReporterManager::dsnSetting(), "");
    ::setenv("QUIVEN_CRASH_ENDPOINT", "http://ingest.example/4507", 1);
    // An endpoint that is not https counts as none, even with a key.
    EXPECT_EQ(quiven::CrashReporterManager::dsnSetting(key), "");
    ::setenv("QUIVEN_CRASH_DSN", "https://0123456789abcdef0123456789abcdef@other.example/1", 1);
    // The whole DSN comes back unchanged and wins over both the key argument and the http
    // endpoint, which is still set here.
    EXPECT_EQ(quiven::CrashReporterManager::dsnSetting(key), "https://0123456789abcdef0123456789abcdef@other.example/1");
    // The environment belongs to the whole process, so later tests would see these values.
    for (const char* name : {"QUIVEN_CRASH_DSN", "QUIVEN_CRASH_ENDPOINT"})
        ::unsetenv(name);
}

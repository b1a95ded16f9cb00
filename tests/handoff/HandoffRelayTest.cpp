// The status application's relay of a hand-over event to the desktop application, over the real
// driver and device clients, the in-process stand-in with "studio" (H2) and the session bus: the
// launch preferences, the launch itself and the distributed notification, which the desktop side
// then takes back to its own driver client, on a session bus of the test process's own (the shared
// one of dbus-run-session without dbus-daemon); without any session bus the tests are skipped.
#include "ManagerFixture.h"

#include "foundation/preferences/Preferences.h"
#include "handoff/HandoffNotification.h"
#include "platform/notify/Notify.h"
#include "platform/oslog/OSLog.h"
#include "support/PrivateSessionBus.h"

#include <QtCore/QVariantMap>

namespace {

constexpr const char* kDesktop = "com.quiven.app.quivenApp";
constexpr const char* kDesktopExecutable = "/opt/quiven/quiven-utility";
constexpr uint32_t kConfirm = 1801;
constexpr uint32_t kAccept = 1803;

class Relay : public Manager {
protected:
    // The notifications of other test processes stay on their bus.
    static void SetUpTestSuite()
    {
        quiven::test::PrivateSessionBus::start();
        Manager::SetUpTestSuite();
    }
    void SetUp() override
    {
        Manager::SetUp();
        HandoffManager::setRelayPostDelay(std::chrono::seconds(0));
        auto& workspace = platform::workspace::Workspace::shared();
        workspace.setLauncher([this](const std::string& executable) {
            std::lock_guard l(m);
            launches.push_back(executable);
            return true;
        });
        auto observed = platform::notify::observe(handoffNotificationName(), [this](const platform::notify::Notification& n) {
            received.push_back(n);
        });
        if (!observed)
            GTEST_SKIP() << "no session bus";
        observation.emplace(std::move(*observed));
        auto markers = platform::notify::observe(kMarker, [this](const platform::notify::Notification&) { ++marks; });
        ASSERT_TRUE(markers.has_value());
        markerObservation.emplace(std::move(*markers));
    }
    void TearDown() override
    {
        observation.reset();
        markerObservation.reset();
        platform::workspace::Workspace::shared().setLauncher(nullptr);
        platform::workspace::Workspace::shared().unregisterApplication(kDesktop);
        Manager::TearDown();
        HandoffManager::setRelayPostDelay(std::chrono::seconds(3));
        Preferences::resetDefaults();
    }
    // The status application, with the desktop application installed or not, running or not.
    void statusApplication(bool installed, bool desktopRuns)
    {
        platform::bundle::installMain({"com.quiven.app.login"});
        auto& workspace = platform::workspace::Workspace::shared();
        if (installed)
            workspace.registerApplication(kDesktop, kDesktopExecutable);
        else
            workspace.unregisterApplication(kDesktop);
        workspace.setRunningLister([this] {
            std::lock_guard l(m);
            return running;
        });
        std::lock_guard l(m);
        running = desktopRuns ? std::vector<std::string>{kDesktop} : std::vector<std::string>{};
    }
    std::vector<std::string> launched()
    {
        std::lock_guard l(m);
        return launches;
    }
    // Every notification posted before this call has reached the observer by its return: the
    // marker is posted on the same connection after them and arrives last.
    void settle()
    {
        const int before = marks;
        ASSERT_TRUE(platform::notify::post(kMarker, {}).has_value());
        ASSERT_TRUE(serve([&] { return marks > before; }));
    }
    bool logged(const std::string& text)
    {
        return serve([&] { return capture.contains(text); });
    }
    // This host's controller port on the device.
    uint16_t ownPort()
    {
        auto device = deviceClient(kDorvex);
        return onQueue([&] {
            for (const auto& [cntlid, port] : device->connectedPorts())
                return cntlid;
            return uint16_t(0);
        });
    }
    // What the desktop application's main window does with a trusted notification.
    void receiveAsTheDesktopApplication(const platform::notify::Notification& n)
    {
        platform::bundle::installMain({kDesktop});
        ASSERT_TRUE(n.sender.trusted) << n.sender.executable;
        auto decoded = decodeHandoffNotification(n.name, n.userInfo);
        ASSERT_TRUE(decoded);
        client->handoffNotifiedOnDevice(decoded->fguid, decoded->cntlid, decoded->code, decoded->lid);
    }
    void expectRelayed(const platform::notify::Notification& n, uint32_t code, uint32_t jobid)
    {
        // The job's own log page, as the device names it.
        const json job = harness->jobs(kDorvex)[std::to_string(jobid)];
        ASSERT_TRUE(job.contains("log")) << job.dump();
        const uint8_t lid = job["log"].get<uint8_t>();
        EXPECT_EQ(n.userInfo.size(), 4);
        EXPECT_EQ(n.userInfo.value("fguid"), QVariant(QString(kDorvex)));
        EXPECT_EQ(n.userInfo.value("cntlid").toUInt(), ownPort());
        EXPECT_EQ(n.userInfo.value("lid").toUInt(), lid);
        EXPECT_EQ(n.userInfo.value("code").toUInt(), code);
        EXPECT_TRUE(capture.contains(fmt::format("posting handoff notification fguid {} code {} lid {}\n", kDorvex,
                                                 code, unsigned(lid))));
    }

    static inline const QString kMarker = QStringLiteral("com.quiven.handoff.test-marker");
    std::mutex m;
    std::vector<std::string> launches;
    std::vector<std::string> running;
    std::vector<platform::notify::Notification> received;
    int marks = 0;
    std::optional<platform::notify::Observation> observation, markerObservation;
    platform::oslog::ScopedCapture capture;
};

TEST_F(Relay, AConfirmAndAnAcceptReachTheDesktopApplicationThatIsNotRunning)
{
    startWith("confirm");
    statusApplication(true, false);
    Preferences::quivenLaunchTab().setWrappedValue("status");

    // Studio pulls: the confirm goes to this host, whose status application relays it.
    json started = harness->startHandoff(kDorvex, kTwo, self, nsid, "pull");
    ASSERT_EQ(started.value("result", -1), 0) << started.dump();
    const uint32_t pull = started.value("jobid", 0u);
    ASSERT_TRUE(serve([&] { return !received.empty(); }));
    settle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(launched(), std::vector<std::string>{kDesktopExecutable});
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "usage");
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), kDorvex);
    expectRelayed(received[0], kConfirm, pull);
    EXPECT_TRUE(delegate->calls.empty());

    // The desktop application asks its user, who allows it: studio holds the container.
    delegate->requestAnswer = HandoffRequestResponse::allowed;
    receiveAsTheDesktopApplication(received[0]);
    ASSERT_TRUE(finishes(1));
    EXPECT_FALSE(delegate->of("finish")[0].error);
    EXPECT_EQ(attached(), json::array({kTwo}));

    // Studio pushes it back: the accept that this host must give is relayed the same way.
    statusApplication(true, false);
    received.clear();
    started = harness->startHandoff(kDorvex, kTwo, self, nsid, "push");
    ASSERT_EQ(started.value("result", -1), 0) << started.dump();
    const uint32_t push = started.value("jobid", 0u);
    ASSERT_TRUE(serve([&] { return !received.empty(); }));
    settle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(launched().size(), 2u);
    expectRelayed(received[0], kAccept, push);
    receiveAsTheDesktopApplication(received[0]);
    ASSERT_TRUE(serve([&] { return harness->jobs(kDorvex)[std::to_string(push)].contains("stat"); }));
    EXPECT_EQ(harness->jobs(kDorvex)[std::to_string(push)]["stat"], 0);
    EXPECT_EQ(attached(), json::array({self}));
    ASSERT_TRUE(everyJobEnded());
}

TEST_F(Relay, NothingIsRelayedWhileTheDesktopApplicationRunsOrWhenItIsNotInstalled)
{
    struct Row {
        bool installed, desktopRuns;
        const char* line;
    } rows[] = {
        {false, false, "handoffRequestNotify: no app bundle id"},
        {true, true, "not participating in handoff\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        startWith("confirm");
        statusApplication(row.installed, row.desktopRuns);
        capture.clear();
        Preferences::quivenLaunchTab().setWrappedValue("status");
        Preferences::quivenLaunchDevice().setWrappedValue("OLD");
        json started = harness->startHandoff(kDorvex, kTwo, self, nsid, "pull");
        ASSERT_EQ(started.value("result", -1), 0) << started.dump();
        ASSERT_TRUE(logged(row.line));
        // The device's confirm stays unanswered by this host until its limit.
        harness->tickJobs(91'000);
        const std::string job = std::to_string(started.value("jobid", 0u));
        ASSERT_TRUE(serve([&] { return harness->jobs(kDorvex)[job].contains("stat"); }));
        EXPECT_EQ(harness->jobs(kDorvex)[job]["stat"], 25);
        settle();
        EXPECT_TRUE(received.empty());
        EXPECT_TRUE(launched().empty());
        EXPECT_FALSE(capture.contains("posting handoff notification"));
        EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "status");
        EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), "OLD");
        EXPECT_TRUE(delegate->of("request").empty());
        Manager::TearDown();
    }
}

}  // namespace

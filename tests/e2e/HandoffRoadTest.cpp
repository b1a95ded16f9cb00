// Hand-overs between this host and "studio" end to end, against `quiven-sim serve` with the
// default scenario on a temporary root and socket: studio is added as a host of the device on its
// second port and answers as scripted through the daemon's command line; this host is the
// desktop application's driver client over the daemon's socket with its hand-over manager, the
// sessions view model and the sessions window, offscreen. Studio pulls "Projects" and this host
// allows it; this host pulls it back while studio does not answer and cancels; pulls it again
// and studio confirms; and a request of studio's runs past its limit. Pictures go to the
// build's ui-shots/handoff/.
#include "HandoffUiFixture.h"

#include "driverclient/DriverClient.h"
#include "handoff/HandoffConfig.h"
#include "handoff/HandoffManager.h"
#include "handoff/HandoffSession.h"
#include "handoff/HandoffSessionsViewModel.h"
#include "handoff/HandoffType.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/iokit/IOKit.h"
#include "platform/iokit/Transport.h"
#include "platform/oslog/OSLog.h"
#include "platform/security/KeychainLocation.h"
#include "support/PasswordlessInterface.h"
#include "support/ProcessEventsUntil.h"
#include "support/DaemonFolder.h"
#include "support/SimDaemon.h"
#include "support/TemporaryDefaults.h"
#include "ui/handoff/FailedHandoffView.h"
#include "ui/handoff/HandoffIcons.h"
#include "ui/handoff/HandoffRequestView.h"
#include "ui/handoff/HandoffSessionView.h"
#include "ui/handoff/HandoffSessionsView.h"
#include "ui/handoff/HandoffSessionsWindowController.h"
#include "ui/handoff/OngoingHandoffSessionView.h"
#include "ui/kit/DarkPalette.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>

using namespace quiven;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kStudio = "H2";

class HandoffRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { handoff_test::ensureWidgetsApplication(); }
    void SetUp() override
    {
        quiven::test::useTemporaryDefaults("qv-handoff-e2e");
        ASSERT_TRUE(folder.create("quiven-handoff-e2e", QUIVEN_SIM_EXE));
        root = folder.root();
        const std::string line = daemon.start(QUIVEN_SIM_EXE, {"--root", root});
        ASSERT_NE(line.find("listening on"), std::string::npos) << line;

        const Json initial = state();
        for (const auto& d : initial["devices"])
            if (d["platform"] == "quiven-dorvex")
                fguid = d["fguid"];
        ASSERT_FALSE(fguid.empty());
        const Json projects = container("Projects");
        nsid = projects.value("nsid", 0u);
        nguid = projects.value("nguid", "");
        ASSERT_NE(nsid, 0u);
        self = platform::iokit::defaultHostId();
        ASSERT_EQ(projects["attached"], Json::array({self})) << projects.dump();

        sim("host add --hostid H2 --hostname studio --device " + fguid + " --port 2");
        script("confirm");

        client = DriverClient::create("main", nullptr, true);
        client->setUiDelegate(ui);
        manager = std::make_shared<HandoffManager>(client, model);
        client->setHandoffManager(manager);
        controller = std::make_unique<HandoffSessionsWindowController>(model, ticks);
        bool refreshed = false;
        client->refresh(std::nullopt, false, false, [&](std::optional<LocalizedError> e) {
            EXPECT_FALSE(e);
            refreshed = true;
        });
        ASSERT_TRUE(serve([&] { return refreshed; }));
        ASSERT_TRUE(serve([&] { return mounted(); }));
    }
    void TearDown() override
    {
        // Nothing of a hand-over may still run when the driver client goes.
        EXPECT_TRUE(serve([&] { return noJobRuns() && model->sessions().empty(); })) << state().dump();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (client) {
            client->setHandoffManager(nullptr);
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        manager.reset();
        quiven::test::processEventsUntil([] { return platform::dispatch::drainMain() == 0; });
        daemon.stop();
        folder.remove();
    }

    static bool serve(const std::function<bool()>& condition)
    {
        return quiven::test::processEventsUntil(condition, std::chrono::seconds(30));
    }
    Json sim(const std::string& args)
    {
        const auto out = quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " " + args);
        EXPECT_EQ(out.status, 0) << args << ": " << out.text;
        Json reply = Json::parse(out.text, nullptr, false);
        EXPECT_FALSE(reply.is_object() && reply.contains("error")) << args << ": " << out.text;
        return reply;
    }
    void script(const std::string& answer)
    {
        sim("handoff script --device " + fguid + " --host " + kStudio + " --answer " + answer);
    }
    Json state() { return Json::parse(quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " state").text, nullptr, false); }
    Json container(const std::string& name)
    {
        const Json now = state();
        for (const auto& d : now["devices"])
            if (d["fguid"] == fguid)
                for (const auto& n : d["namespaces"])
                    if (n["name"] == name)
                        return n;
        return Json::object();
    }
    Json attached() { return container("Projects")["attached"]; }
    bool mounted() const { return fs::is_directory(root + "/Volumes/Projects"); }
    // The device's hand-over jobs, in id order (the scenario's scrub goes on by itself).
    std::vector<Json> handoffJobs()
    {
        const Json reply = Json::parse(
            quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " jobs list --device " + fguid).text, nullptr, false);
        std::map<uint32_t, Json> byId;
        if (reply.is_object() && reply.contains("jobs"))
            for (const auto& [id, job] : reply["jobs"].items())
                if (job.value("name", "") == "handoff")
                    byId[job.value("jobid", 0u)] = job;
        std::vector<Json> out;
        for (auto& [id, job] : byId)
            out.push_back(job);
        return out;
    }
    bool noJobRuns()
    {
        for (const auto& job : handoffJobs())
            if (!job.contains("stat"))
                return false;
        return true;
    }
    // The end status of each hand-over job; -1 while one runs.
    std::vector<int> stats()
    {
        std::vector<int> out;
        for (const auto& job : handoffJobs())
            out.push_back(job.value("stat", -1));
        return out;
    }
    template <class S>
    size_t count()
    {
        return handoff_test::countOf<S>(*model);
    }
    std::vector<HandoffSessionView*> rows()
    {
        return controller->sessionsView() ? controller->sessionsView()->rows() : std::vector<HandoffSessionView*>{};
    }
    bool windowShows(size_t n)
    {
        return serve([&] { return controller->window() && controller->window()->isVisible() && rows().size() == n; });
    }
    bool windowClosed()
    {
        return serve([&] { return controller->window() == nullptr; });
    }
    void save(const char* name)
    {
        serve([] { return platform::dispatch::drainMain() == 0; });
        handoff_test::save(*controller->window(), name);
    }
    // This host's pull of Projects from studio through the manager, as the usage view starts it.
    void pullFromStudio()
    {
        bool started = false;
        manager->startHandoff(HandoffConfig{HandoffType::pull, kStudio, self, fguid, nguid, self},
                              [&](std::optional<LocalizedError> e) {
                                  EXPECT_FALSE(e) << e->localizedDescription();
                                  started = true;
                              });
        ASSERT_TRUE(serve([&] { return started; }));
    }
    void studioPulls()
    {
        sim("handoff start --device " + fguid + " --host " + kStudio + " --to " + self + " --type pull --nsid " +
            std::to_string(nsid) + " --time 30s");
    }

    quiven::test::DaemonFolder folder;
    std::string root, fguid, nguid, self;
    uint32_t nsid = 0;
    quiven::test::SimDaemon daemon;
    std::shared_ptr<quiven::test::PasswordlessInterface> ui = std::make_shared<quiven::test::PasswordlessInterface>();
    std::shared_ptr<HandoffSessionsViewModel> model = std::make_shared<HandoffSessionsViewModel>();
    std::shared_ptr<ManualTicks> ticks = std::make_shared<ManualTicks>();
    std::shared_ptr<DriverClient> client;
    std::shared_ptr<HandoffManager> manager;
    std::unique_ptr<HandoffSessionsWindowController> controller;
};

TEST_F(HandoffRoad, ProjectsGoesToStudioAndComesBack)
{
    // Studio pulls Projects: this host is asked, with the request's count.
    studioPulls();
    ASSERT_TRUE(windowShows(1));
    HandoffRequestView* request = rows()[0]->request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->requestText(),
              QString::fromUtf8("\u201Cstudio\u201D wants to acquire container \u201CProjects\u201D from you."));
    ASSERT_TRUE(serve([&] { return request->isCounting() && request->timeoutInSeconds() > 0; }));
    EXPECT_LE(request->timeoutInSeconds(), 30u);
    save("e2e-request");

    // Allowed: Projects leaves this host for studio, and the window goes with the last session.
    QPushButton* allow = nullptr;
    for (auto* b : request->buttons())
        if (b->text() == "Allow")
            allow = b;
    ASSERT_TRUE(allow);
    allow->click();
    ASSERT_TRUE(serve([&] { return attached() == Json::array({kStudio}); })) << attached().dump();
    ASSERT_TRUE(serve([&] { return !mounted(); }));
    ASSERT_TRUE(windowClosed());
    ASSERT_TRUE(serve([&] { return noJobRuns(); }));
    EXPECT_EQ(stats(), std::vector<int>{0});

    // Back, while studio does not answer: the waiting row counts and offers the cancel.
    script("ignore");
    pullFromStudio();
    ASSERT_TRUE(windowShows(1));
    OngoingHandoffSessionView* waiting = rows()[0]->ongoing();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(serve([&] { return waiting->cancelShown() && waiting->timeoutInSeconds() > 0; }));
    ticks->tick(2);
    EXPECT_TRUE(waiting->statusText().startsWith(QString::fromUtf8("Awaiting response from \u201Cstudio\u201D")))
        << waiting->statusText().toStdString();
    save("e2e-waiting");
    waiting->cancelButton()->click();
    ASSERT_TRUE(windowClosed());
    EXPECT_EQ(count<HandoffSession::Failed>(), 0u);
    ASSERT_TRUE(serve([&] { return noJobRuns(); }));
    // Killed by this host (7).
    EXPECT_EQ(stats(), (std::vector<int>{0, 7}));
    EXPECT_EQ(attached(), Json::array({kStudio}));

    // Studio confirms this time: Projects is mounted here again.
    script("confirm");
    pullFromStudio();
    ASSERT_TRUE(serve([&] { return attached() == Json::array({self}); })) << attached().dump();
    ASSERT_TRUE(serve([&] { return mounted(); }));
    ASSERT_TRUE(windowClosed());
    EXPECT_EQ(count<HandoffSession::Failed>(), 0u);
    ASSERT_TRUE(serve([&] { return noJobRuns(); }));
    EXPECT_EQ(stats(), (std::vector<int>{0, 7, 0}));
}

TEST_F(HandoffRoad, ARequestLeftUnansweredTimesOut)
{
    studioPulls();
    ASSERT_TRUE(windowShows(1));
    ASSERT_TRUE(rows()[0]->request());
    sim("jobs tick --ms 31000");
    ASSERT_TRUE(serve([&] { return count<HandoffSession::Failed>() == 1 && rows().size() == 1 && rows()[0]->failed(); }));
    FailedHandoffView* failed = rows()[0]->failed();
    EXPECT_TRUE(failed->message().endsWith("handoff request timed out")) << failed->message().toStdString();
    EXPECT_TRUE(rows()[0]->picture()->hasBadge());
    save("e2e-timed-out");
    // Past its limit (25); nothing moved, and the failed row is cleared by its button.
    EXPECT_EQ(stats(), std::vector<int>{25});
    EXPECT_EQ(attached(), Json::array({self}));
    EXPECT_TRUE(mounted());
    failed->clearButton()->click();
    ASSERT_TRUE(windowClosed());
}

// A computer plugged into the device after this host last read its ports asks for a container:
// the request names it all the same.
TEST_F(HandoffRoad, ARequestFromAComputerPluggedInLaterNamesIt)
{
    sim("host add --hostid H3 --hostname loft --device " + fguid + " --port 3");
    sim("handoff start --device " + fguid + " --host H3 --to " + self + " --type pull --nsid " + std::to_string(nsid) +
        " --time 30s");
    ASSERT_TRUE(windowShows(1));
    HandoffRequestView* request = rows()[0]->request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->requestText(),
              QString::fromUtf8("\u201Cloft\u201D wants to acquire container \u201CProjects\u201D from you."));
    sim("jobs tick --ms 31000");
    ASSERT_TRUE(serve([&] { return rows().size() == 1 && rows()[0]->failed(); }));
    rows()[0]->failed()->clearButton()->click();
    ASSERT_TRUE(windowClosed());
}

}  // namespace

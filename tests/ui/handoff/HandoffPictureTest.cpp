// The sessions window as the manager over the in-process stand-in fills it: studio's request,
// this host's pull waiting for studio and counting, and a request past its limit with its badge.
#include "HandoffUiFixture.h"
#include "ManagerFixture.h"

#include "ui/handoff/HandoffRequestView.h"
#include "ui/handoff/HandoffSessionView.h"
#include "ui/handoff/HandoffSessionsView.h"
#include "ui/handoff/HandoffSessionsWindowController.h"
#include "ui/handoff/OngoingHandoffSessionView.h"

#include <QtWidgets/QLabel>

namespace {

class Pictures : public Manager {
protected:
    static void SetUpTestSuite()
    {
        handoff_test::ensureWidgetsApplication();
        Manager::SetUpTestSuite();
    }
    void TearDown() override
    {
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Manager::TearDown();
    }
    template <class S>
    size_t count()
    {
        return handoff_test::countOf<S>(*model);
    }

    std::shared_ptr<HandoffSessionsViewModel> model = std::make_shared<HandoffSessionsViewModel>();
    std::shared_ptr<ManualTicks> ticks = std::make_shared<ManualTicks>();
    std::unique_ptr<HandoffSessionsWindowController> controller;
};

TEST_F(Pictures, TheWindowWithARequestAWaitingPullAndATimedOutOne)
{
    managerDelegate = model;
    startWith("ignore", true, [](json& s) {
        for (auto& n : s["devices"][0]["namespaces"])
            if (n["name"] == "Scratch")
                n["attached"] = json::array({"H2"});
    });
    controller = std::make_unique<HandoffSessionsWindowController>(model, ticks);
    const json scratch = container("Scratch");
    ASSERT_EQ(scratch["attached"], json::array({kTwo}));

    // Studio asks for Projects and nobody answers in time.
    harness->startHandoff(kDorvex, kTwo, self, nsid, "pull");
    ASSERT_TRUE(serve([&] { return count<HandoffSession::Requested>() == 1; }));
    ASSERT_TRUE(serve([&] { return controller->window() != nullptr; }));
    harness->tickJobs(91'000);
    ASSERT_TRUE(serve([&] { return count<HandoffSession::Failed>() == 1 && count<HandoffSession::Requested>() == 0; }));

    // Studio's request for Projects, then this host's pull of Scratch from studio.
    harness->startHandoff(kDorvex, kTwo, self, nsid, "request");
    ASSERT_TRUE(serve([&] { return count<HandoffSession::Requested>() == 1; }));
    bool started = false;
    manager->startHandoff(HandoffConfig{HandoffType::pull, kTwo, self, kDorvex, scratch.value("nguid", ""), self},
                          [&](std::optional<LocalizedError> e) {
                              EXPECT_FALSE(e);
                              started = true;
                          });
    ASSERT_TRUE(serve([&] {
        for (const auto& s : model->sessions())
            if (std::holds_alternative<HandoffSession::Ongoing>(s.status) && s.jobId && s.timeout)
                return started;
        return false;
    }));
    ASSERT_TRUE(serve([&] { return controller->sessionsView() && controller->sessionsView()->rows().size() == 3; }));
    ticks->tick(3);
    auto rows = controller->sessionsView()->rows();
    ASSERT_TRUE(rows[0]->failed());
    EXPECT_TRUE(rows[0]->failed()->message().endsWith("handoff request timed out"));
    ASSERT_TRUE(rows[1]->request());
    EXPECT_EQ(rows[1]->request()->requestText(),
              QString::fromUtf8("\u201Cstudio\u201D wants to acquire container \u201CProjects\u201D from you."));
    EXPECT_EQ(rows[1]->request()->buttons().size(), 3u);
    // The countdown reads on one line.
    const QLabel* countdown = rows[1]->request()->statusLabel();
    EXPECT_TRUE(countdown->text().endsWith("seconds to timeout")) << countdown->text().toStdString();
    EXPECT_LT(countdown->height(), 2 * countdown->fontMetrics().lineSpacing());
    ASSERT_TRUE(rows[2]->ongoing());
    EXPECT_EQ(rows[2]->ongoing()->statusText(),
              QString::fromUtf8("Awaiting response from \u201Cstudio\u201D - 87 seconds to timeout"));
    EXPECT_EQ(rows[2]->ongoing()->title(),
              QString::fromUtf8("Transferring container \u201CScratch\u201D from \u201Cstudio\u201D"));
    serve([] { return platform::dispatch::drainMain() == 0; });
    // The waiting pull's status and its countdown each read on one line of their own, the cancel
    // button beside the title.
    const QLabel* waiting = rows[2]->ongoing()->statusLabel();
    EXPECT_EQ(waiting->text(), QString::fromUtf8("Awaiting response from \u201Cstudio\u201D\n87 seconds to timeout"));
    for (const QString& line : waiting->text().split('\n'))
        EXPECT_LE(waiting->fontMetrics().horizontalAdvance(line), waiting->width()) << line.toStdString();
    EXPECT_LT(waiting->height(), 3 * waiting->fontMetrics().lineSpacing());
    ASSERT_TRUE(rows[2]->ongoing()->cancelShown());
    EXPECT_LE(rows[2]->ongoing()->cancelButton()->geometry().bottom(), waiting->geometry().top());
    handoff_test::save(*controller->window(), "window");
    // Sized to what it shows: no scroll bar, nothing cut.
    EXPECT_EQ(controller->window()->height(), controller->sessionsView()->sizeHint().height());
    EXPECT_EQ(controller->sessionsView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Both jobs run out; nothing is left running on the device when the test ends.
    harness->tickJobs(91'000);
    ASSERT_TRUE(serve([&] {
        const json jobs = harness->jobs(kDorvex);
        for (const auto& [id, job] : jobs.items())
            if (!job.contains("stat"))
                return false;
        return count<HandoffSession::Ongoing>() == 0 && count<HandoffSession::Requested>() == 0;
    }));
    EXPECT_TRUE(serve([] { return platform::dispatch::drainMain() == 0; }));
}

}  // namespace

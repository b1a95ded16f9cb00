// Following hand-over jobs: job logs that do not decode (read from pages the test injects), the
// events outside the hand-over codes, the job page's pass over running and finished jobs, ids
// the commands cannot carry, and the status application, which takes part only while the
// desktop application is not running.
#include "device/HandoffFixture.h"

#include "platform/bundle/Bundle.h"
#include "platform/workspace/Workspace.h"

using quiven::HandoffArguments;
using quiven::HandoffType;
using quiven::JobInfo;
using quiven::LogHandoff;

namespace {

class HandoffTracking : public HandoffFixture {
protected:
    HandoffArguments argsOf(std::optional<std::string> time = std::nullopt, int64_t local = 1)
    {
        return {quiven::HandoffArg{HandoffType::push, nsid("Theirs"), std::move(time), 1},
                quiven::HandoffHost{local, self, "desk"}, quiven::HandoffHost{2, kTwo, "studio"}};
    }
    std::string logText(int64_t job, const HandoffArguments& args)
    {
        return Json{{"arg", Json::parse(quiven::json::encode(*args.arg))},
                    {"src", Json::parse(quiven::json::encode(*args.src))},
                    {"dst", Json::parse(quiven::json::encode(*args.dst))},
                    {"fsm", 1},
                    {"job", job},
                    {"log", 0xF9}}
            .dump();
    }
    static JobInfo running(int64_t jobid, int64_t log)
    {
        JobInfo j;
        j.jobid = jobid;
        j.name = quiven::JobName::handoff;
        j.log = log;
        return j;
    }
    size_t pageReads(uint8_t lid)
    {
        return sent([lid](const sim::RequestRecord& r) { return r.opcode == 0x02 && (r.cdw[0] & 0xFF) == lid; }).size();
    }
};

TEST_F(HandoffTracking, UndecodableJobLogsKillOnlyOnTheEventRoad)
{
    injectPage(0xF7, "not a job log");
    injectEvent(kNotify, 0xF7);
    ASSERT_TRUE(waitLogged("handoffKill skipped killOnError=true"));
    EXPECT_TRUE(logged("handoff log decode failed: "));

    // JSON whose "job" is readable but which is no job log (arg of the wrong kind).
    injectPage(0xF7, R"({"job": 7, "arg": 5})");
    injectEvent(kNotify, 0xF7);
    ASSERT_TRUE(driver->waitFor([&] { return !sent(handoff(opKill)).empty(); }));
    auto kills = sent(handoff(opKill));
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].cdw[0], 7u);
    EXPECT_EQ(kills[0].cntlid, 1);
    EXPECT_EQ(Json::parse(kills[0].text()), Json({{"src", {{"cntlid", 1}}}}));

    // The same page on the job pass only logs the skip.
    driver->onQueue([&] { client->activeHandoffs()[9] = argsOf(); });
    injectPage(0xF8, R"({"job": 9, "arg": 5})");
    driver->onQueue([&] { client->processHandoffJobs({running(9, 0xF8)}); });
    ASSERT_TRUE(waitLogged("handoffKill skipped killOnError=false"));
    EXPECT_EQ(sent(handoff(opKill)).size(), 1u);
}

TEST_F(HandoffTracking, OtherCodesRecordTheJobAndAreNotAnswered)
{
    LogHandoff log{argsOf().arg, argsOf().src, argsOf().dst, 1, 11, 0xF9};
    driver->onQueue([&] { client->updateHandoff(log, 0x70C); });
    EXPECT_TRUE(logged("handoff AER code 0x70c not handled\n"));
    EXPECT_TRUE(logged("updateHandoff: active handoff with jobid 11\n"));
    EXPECT_EQ(driver->onQueue([&] { return client->activeHandoffs().at(11); }), argsOf());
    // A second event for the job leaves the entry as it was.
    LogHandoff changed = log;
    changed.arg->time = "5s";
    driver->onQueue([&] { client->updateHandoff(changed, 0x70C); });
    EXPECT_EQ(loggedCount("updateHandoff: active handoff with jobid"), 1u);
    EXPECT_EQ(driver->onQueue([&] { return client->activeHandoffs().at(11); }), argsOf());
    EXPECT_TRUE(sent([](const sim::RequestRecord& r) { return r.opcode == 0xD1; }).empty());
}

TEST_F(HandoffTracking, IdsTheCommandsCannotCarryAreSkipped)
{
    LogHandoff log{argsOf().arg, argsOf().src, argsOf().dst, 1, int64_t(1) << 33, 0xF9};
    driver->onQueue([&] { client->updateHandoff(log, kNotify); });
    EXPECT_TRUE(logged("handoff job id 8589934592 out of range, skipped\n"));
    driver->onQueue([&] {
        client->activeHandoffs()[9] = argsOf();
        client->processHandoffJobs({running(int64_t(1) << 40, 0xF8), running(9, 300)});
    });
    EXPECT_TRUE(logged("handoff log page 300 of job 9 out of range, skipped\n"));
    EXPECT_TRUE(driver->onQueue([&] { return client->activeHandoffs().size() == 1; }));
    EXPECT_TRUE(sent(handoff(opNotify)).empty());
    EXPECT_EQ(pageReads(0xF8), 0u);
}

TEST_F(HandoffTracking, TheJobPassReadsOnlyRunningJobsWithoutTimeOnAConnectedPort)
{
    driver->onQueue([&] {
        auto& active = client->activeHandoffs();
        active[21] = argsOf();
        active[22] = argsOf("90s");
        active[23] = argsOf(std::nullopt, 3);  // no port of this host has controller 3
    });
    injectPage(0xF1, logText(21, argsOf()));
    driver->onQueue([&] {
        client->processHandoffJobs({running(21, 0xF1), running(22, 0xF2), running(23, 0xF3), running(24, 0xF4)});
    });
    ASSERT_TRUE(driver->waitFor([&] { return manager->read([&] { return manager->timeouts.size(); }) == 1; }));
    EXPECT_EQ(manager->timeouts[0], argsOf());
    EXPECT_EQ(pageReads(0xF1), 1u);
    for (uint8_t lid : {0xF2, 0xF3, 0xF4})
        EXPECT_EQ(pageReads(lid), 0u) << int(lid);

    // A finished job leaves the map and is reported once.
    JobInfo done = running(21, 0xF1);
    done.done = quiven::DateClock::now();
    driver->onQueue([&] { client->processHandoffJobs({done}); });
    driver->onQueue([&] { client->processHandoffJobs({done}); });
    EXPECT_EQ(manager->read([&] { return manager->finished; }),
              (std::vector<std::pair<int64_t, std::string>>{{21, guids.at("Theirs")}}));
    EXPECT_FALSE(driver->onQueue([&] { return client->activeHandoffs().count(21) != 0; }));
}

class StatusApplication : public HandoffTracking {
protected:
    void SetUp() override
    {
        HandoffTracking::SetUp();
        platform::bundle::installMain({.identifier = "com.quiven.app.login"});
    }
    void TearDown() override
    {
        platform::bundle::installMain({});
        platform::workspace::Workspace::shared().setRunningLister(nullptr);
        HandoffTracking::TearDown();
    }
    void desktopRunning(bool running)
    {
        platform::workspace::Workspace::shared().setRunningLister([running] {
            return running ? std::vector<std::string>{"com.quiven.app.quivenApp"} : std::vector<std::string>{};
        });
    }
};

TEST_F(StatusApplication, StandsAsideWhileTheDesktopApplicationRuns)
{
    desktopRunning(true);
    injectPage(0xF1, logText(21, argsOf()));
    injectEvent(kConfirm, 0xF1);
    ASSERT_TRUE(waitLogged("not participating in handoff\n"));
    EXPECT_EQ(pageReads(0xF1), 0u);
    EXPECT_TRUE(manager->read([&] { return manager->relayed.empty(); }));
}

TEST_F(StatusApplication, AnswersNotifyAndEjectAndRelaysConfirmAndAccept)
{
    desktopRunning(false);
    // A take of this host's container: notify and eject are answered here.
    EXPECT_EQ(doneJob(startFromTwo("Mine", "take"))["stat"], 0);
    EXPECT_EQ(sentCount(opNotify), 1u);
    EXPECT_EQ(sentCount(opEject), 1u);
    EXPECT_EQ(attachedTo("Mine"), Json::array({kTwo}));
    // Confirm and accept go to the desktop application.
    size_t relayed = 0;
    for (uint16_t code : {kConfirm, kAccept}) {
        injectPage(0xFE, logText(21, argsOf()));
        injectEvent(code, 0xFE);
        ASSERT_TRUE(driver->waitFor([&] { return manager->read([&] { return manager->relayed.size(); }) > relayed; }));
        ++relayed;
    }
    EXPECT_EQ(manager->read([&] { return manager->relayed; }),
              (std::vector<std::pair<uint16_t, uint32_t>>{{1, 0x709}, {1, 0x70B}}));
    EXPECT_EQ(sentCount(opConfirm) + sentCount(opAccept), 0u);
    // The participation road records nothing of its own beyond what the commands' road did.
    EXPECT_FALSE(driver->onQueue([&] { return client->activeHandoffs().count(21) != 0; }));
}

}  // namespace

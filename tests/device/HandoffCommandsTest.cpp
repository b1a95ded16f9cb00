// Hand-overs between this host and the stand-in's scripted second host, driven by the device's
// events: taking a container with the password and the busy reports, giving one up (forced for a
// take only), starting one, and the ends a job can come to (decline, time-out, kill).
#include "device/HandoffFixture.h"

#include "logpages/JobInfo.h"

using quiven::DeviceClient;
using quiven::DriverError;
using quiven::HandoffArguments;
using quiven::HandoffType;
using quiven::ModalResponse;

namespace {

class HandoffCommands : public HandoffFixture {
protected:
    Heard<uint32_t> run(const std::function<void(const DeviceClient::HandoffCompletion&)>& start)
    {
        auto heard = caller<uint32_t>();
        driver->onQueue([&] { start(heard.completion<uint32_t, Error>()); });
        return heard.wait();
    }
};

TEST_F(HandoffCommands, IncomingPushIsAcceptedWithBusyReportsUntilThePasswordComes)
{
    const uint32_t jobid = startFromTwo("Theirs", "push");
    // Notify answered, then the accept waits for the password and reports busy meanwhile.
    ASSERT_TRUE(driver->waitFor([&] { return ui->count() == 1; }));
    EXPECT_EQ(manager->accepts.load(), 1);
    ASSERT_TRUE(driver->waitFor([&] { return sentCount(opBusy) >= 3; }));
    EXPECT_EQ(sentCount(opNotify), 1u);
    EXPECT_EQ(ui->asked, std::vector<std::string>{guids.at("Theirs")});
    auto answer = ui->take();
    driver->onQueue([&] { answer(ModalResponse::OK, std::string(kPassword), false); });

    EXPECT_EQ(doneJob(jobid)["stat"], 0);
    EXPECT_EQ(attachedTo("Theirs"), Json::array({self}));
    EXPECT_EQ(mounts.load(), 1);
    EXPECT_EQ(unmounts.load(), 0);
    // The busy reports ended with the answer: none after the accept, even once several busy
    // intervals have passed on the clock of the client's queue, which drives the busy timer.
    std::atomic<bool> past{false};
    driver->onQueue([&] { driver->notificationQueue().asyncAfter(std::chrono::milliseconds(80), [&] { past = true; }); });
    ASSERT_TRUE(driver->waitFor([&] { return past.load(); }));
    auto all = sent([](const sim::RequestRecord& r) { return r.opcode == 0xD1; });
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().cdw[1] & 0xFF, opAccept);
    EXPECT_EQ(all.back().cdw[0], jobid);
    // The job page's pass forgets the job and reports it once.
    ASSERT_TRUE(driver->waitFor([&] { return manager->read([&] { return manager->finished.size(); }) == 1; }));
    EXPECT_EQ(manager->finished[0], std::make_pair(int64_t(jobid), guids.at("Theirs")));
    EXPECT_TRUE(driver->onQueue([&] { return client->activeHandoffs().empty(); }));
    EXPECT_EQ(loggedCount("updateHandoff: active handoff with jobid"), 1u);
}

TEST_F(HandoffCommands, AnAttachRefusedDuringTheAcceptKillsTheJobAndMountsNothing)
{
    const uint32_t jobid = startFromTwo("Theirs", "push");
    ASSERT_TRUE(driver->waitFor([&] { return ui->count() == 1; }));
    auto answer = ui->take();
    // A wrong password: the device refuses the attach.
    driver->onQueue([&] { answer(ModalResponse::OK, std::string("not the password"), false); });

    EXPECT_EQ(doneJob(jobid)["stat"], 7);
    EXPECT_TRUE(waitLogged("attach for handoffAccept() failed: "));
    EXPECT_EQ(sentCount(opKill), 1u);
    EXPECT_EQ(sentCount(opAccept), 0u);
    EXPECT_EQ(mounts.load(), 0);
    // Failed after the eject: the container goes back to the host that gave it.
    EXPECT_EQ(attachedTo("Theirs"), Json::array({kTwo}));
}

TEST_F(HandoffCommands, OutgoingStartTakesTheUsablePortMetLastAndEjectsHere)
{
    ASSERT_FALSE(errorCommand([&](auto done) { client->refreshPortInfo(done); }).error);
    driver->onQueue([&] {
        auto port = [](int64_t cntlid, const std::string& host, const std::string& name,
                       std::optional<std::string> state, std::optional<bool> aer) {
            quiven::PortInfo p;
            p.cntlid = cntlid;
            p.hostid = host;
            p.hostname = name;
            p.state = std::move(state);
            p.aer = aer;
            return p;
        };
        auto& page = client->ctlrPortInfo()->portinfos;
        page.clear();
        page["p1"] = port(1, self, "first", std::nullopt, std::nullopt);
        page["p2"] = port(1, self, "desk", "PS_QRUN", true);
        page["p3"] = port(5, self, "linked", "PS_LINK", true);
        page["p4"] = port(6, self, "quiet", std::nullopt, false);
        page["p5"] = port(2, kTwo, "studio", std::nullopt, std::nullopt);
    });
    auto heard = run([&](auto done) { client->handoffContainer(guids.at("Mine"), self, kTwo, HandoffType::push, done); });
    ASSERT_FALSE(heard.error) << heard.error->localizedDescription();
    auto starts = sent(handoff(opStart));
    ASSERT_EQ(starts.size(), 1u);
    Json doc = Json::parse(starts[0].text());
    EXPECT_EQ(doc["arg"], Json({{"type", "push"}, {"nsid", nsid("Mine")}, {"api", 1}}));
    EXPECT_EQ(doc["src"], Json({{"cntlid", 1}, {"hostid", self}, {"hostname", "desk"}}));
    EXPECT_EQ(doc["dst"], Json({{"cntlid", 2}, {"hostid", kTwo}, {"hostname", "studio"}}));
    EXPECT_EQ(starts[0].nsid, nsid("Mine"));
    EXPECT_EQ(starts[0].cdw[0], 0u);

    EXPECT_EQ(doneJob(heard.result)["stat"], 0);
    EXPECT_EQ(attachedTo("Mine"), Json::array({kTwo}));
    EXPECT_EQ(sentCount(opEject), 1u);
    EXPECT_EQ(unmounts.load(), 1);
}

TEST_F(HandoffCommands, GivingUpIsForcedForATakeOnly)
{
    // The volume of "Held" is in use: only a forced eject gets it off this host. A pull (confirmed
    // by the manager) fails to terminate here and kills its job.
    EXPECT_EQ(doneJob(startFromTwo("Held", "pull"))["stat"], 7);
    EXPECT_TRUE(logged("terminate for handoffEject() failed: "));
    EXPECT_EQ(sentCount(opConfirm), 1u);
    EXPECT_EQ(sentCount(opKill), 1u);
    EXPECT_EQ(sentCount(opEject), 0u);
    EXPECT_EQ(attachedTo("Held"), Json::array({self}));
    EXPECT_EQ(unmounts.load(), 0);

    EXPECT_EQ(doneJob(startFromTwo("Held", "take"))["stat"], 0);
    EXPECT_EQ(attachedTo("Held"), Json::array({kTwo}));
    EXPECT_EQ(sentCount(opEject), 1u);
    EXPECT_EQ(unmounts.load(), 1);
}

TEST_F(HandoffCommands, AbortDeclinesAsADenialDoesAndAnUnansweredJobTimesOut)
{
    manager->read([&] { return manager->answer = ModalResponse::abort; });
    EXPECT_EQ(doneJob(startFromTwo("Mine", "pull"))["stat"], 21);
    EXPECT_EQ(sentCount(opDecline), 1u);
    EXPECT_EQ(sentCount(opConfirm), 0u);

    manager->read([&] { return manager->answer = std::nullopt; });
    const uint32_t late = startFromTwo("Mine", "pull", "500ms");
    ASSERT_TRUE(driver->waitFor([&] { return manager->read([&] { return manager->held.size(); }) == 1; }));
    harness->tickJobs(600);
    EXPECT_EQ(doneJob(late)["stat"], 25);
    EXPECT_EQ(attachedTo("Mine"), Json::array({self}));
}

TEST_F(HandoffCommands, CancelOfAJobThisHostNeverKnewSendsNothing)
{
    auto heard = run([&](auto done) { client->handoffCancel(4242, done); });
    ASSERT_TRUE(heard.error);
    EXPECT_TRUE(heard.error->is(DriverError::containerDNE));
    EXPECT_EQ(heard.result, 0u);
    EXPECT_TRUE(sent(handoff(opKill)).empty());
}

TEST_F(HandoffCommands, WithoutManagerOrUserInterfaceTheJobStillEnds)
{
    driver->onQueue([&] { driver->manager = nullptr; });
    EXPECT_EQ(doneJob(startFromTwo("Mine", "pull"))["stat"], 21);
    EXPECT_TRUE(logged("handoffConfirm: no handoff manager, declining\n"));

    driver->onQueue([&] { driver->ui.reset(); });
    EXPECT_EQ(doneJob(startFromTwo("Theirs", "push"))["stat"], 7);
    EXPECT_TRUE(logged("handoffAccept unable to collect password\n"));
    EXPECT_EQ(sentCount(opAccept), 0u);
    // A job that fails after the eject gives the container back to its holder.
    EXPECT_EQ(attachedTo("Theirs"), Json::array({kTwo}));
}

TEST_F(HandoffCommands, APasswordThatDoesNotComeInTimeKillsTheJob)
{
    driver->onQueue([&] { client->setHandoffPasswordTimeLimit(std::chrono::milliseconds(100)); });
    const uint32_t jobid = startFromTwo("Theirs", "push");
    EXPECT_EQ(doneJob(jobid)["stat"], 7);
    EXPECT_TRUE(logged("handoffAccept: no password within 100 ms\n"));
    EXPECT_EQ(loggedCount("handoffAccept unable to collect password"), 1u);
    // The answer that comes after all changes nothing.
    auto answer = ui->take();
    ASSERT_TRUE(answer);
    const size_t before = sent(handoff(opKill)).size() + sent(handoff(opAccept)).size();
    driver->onQueue([&] { answer(ModalResponse::OK, std::string(kPassword), false); });
    driver->onQueue([] {});
    EXPECT_EQ(sent(handoff(opKill)).size() + sent(handoff(opAccept)).size(), before);
    EXPECT_EQ(mounts.load(), 0);
}

TEST_F(HandoffCommands, ADocumentBeyondThePortsTransferSizeIsRefusedBeforeSending)
{
    HandoffArguments args{quiven::HandoffArg{HandoffType::push, nsid("Mine"), std::nullopt, 1},
                          quiven::HandoffHost{1, self, std::string(300000, 'x')}, quiven::HandoffHost{2, kTwo, "studio"}};
    auto heard = run([&](auto done) { client->handoffNotify(5, args, done); });
    ASSERT_TRUE(heard.error);
    EXPECT_TRUE(heard.error->is(DriverError::encodeFailed));
    EXPECT_TRUE(sent(handoff(opNotify)).empty());
}

}  // namespace

// Hand-over commands through the driver client and the real device client, against the
// in-process stand-in and its scripted second host: a hand-over started here that ends on the
// device, a cancel that kills one, relayed events of which only confirm and accept are taken,
// and devices or ports the client does not know.
#include "CompletionAnswer.h"
#include "DriverClientFixture.h"

#include "support/HandoffManagerDouble.h"

#include <fmt/format.h>

namespace handoff_test {

using quiven::DriverClient;
using quiven::DriverError;
using quiven::HandoffType;
using json = nlohmann::json;

namespace {

constexpr const char* kTwo = "HOST-TWO";
constexpr uint32_t kNotify = 1800, kConfirm = 1801, kEject = 1802, kAccept = 1803;
constexpr uint8_t kHandoff = 0xD1, kGetLogPage = 0x02;
enum SubOp : uint32_t { opStart, opNotify, opConfirm, opDecline, opEject, opAccept, opKill, opBusy };

class Handoff : public DriverClientFixture {
protected:
    // The shipped scenario with a second host on the desktop model's second port that confirms
    // what it is asked.
    void startWithSecondHost()
    {
        start(scenario([](json& s) { s["devices"][0].erase("jobs"); }));
        self = platform::iokit::defaultHostId();
        ASSERT_FALSE(harness->addScriptedHost(kDorvex, kTwo, "studio", 2, "confirm").contains("error"));
        client->setHandoffManager(manager);
        // The port page now lists the second host.
        std::promise<void> done;
        client->refresh(kDorvex, false, false, [&done](std::optional<quiven::LocalizedError>) { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto device = deviceClient(kDorvex);
        ASSERT_TRUE(device);
        cntlid = onQueue([&] { return device->connectedPorts().begin()->first; });
        harness->requests().clear();
    }
    void TearDown() override
    {
        // Kept confirm answers own the device client.
        manager->read([&] {
            manager->held.clear();
            return 0;
        });
        DriverClientFixture::TearDown();
    }

    CompletionAnswer<uint32_t> answer(const std::function<void(DriverClient::HandoffCompletion)>& start)
    {
        return answerOf<uint32_t>(client->notificationQueue(), start);
    }
    json container(const std::string& name) { return containerState(kDorvex, name); }
    std::string guidOf(const std::string& name) { return container(name).value("nguid", ""); }
    json job(uint32_t jobid) { return harness->jobs(kDorvex)[std::to_string(jobid)]; }
    bool finished(uint32_t jobid)
    {
        return manager->waitFor([&] {
            for (const auto& [id, nguid] : manager->finished)
                if (id == jobid)
                    return true;
            return false;
        });
    }
    size_t handoffsSent(uint32_t subop)
    {
        auto all = requestsOf(kHandoff);
        return std::count_if(all.begin(), all.end(), [subop](const auto& r) { return (r.cdw[1] & 0xFF) == subop; });
    }
    size_t pageReads(uint8_t lid)
    {
        auto all = requestsOf(kGetLogPage);
        return std::count_if(all.begin(), all.end(), [lid](const auto& r) { return (r.cdw[0] & 0xFF) == lid; });
    }
    // Relays the event and returns once the queue has handled it.
    void relay(const std::string& fguid, uint16_t port, uint32_t code, uint8_t lid)
    {
        client->handoffNotifiedOnDevice(fguid, port, code, lid);
        client->notificationQueue().sync([] {});
    }

    std::string self;
    uint16_t cntlid = 0;
    std::shared_ptr<ManagerDouble> manager = std::make_shared<ManagerDouble>();
};

}  // namespace

TEST_F(Handoff, AHandOverStartedHereGivesItsJobIdAndEndsOnTheDevice)
{
    startWithSecondHost();
    CompletionAnswer<uint32_t> started = answer([&](auto done) {
        client->handoffContainer(kDorvex, guidOf("Projects"), self, kTwo, HandoffType::push, done);
    });
    EXPECT_EQ(started.calls, 1);
    EXPECT_TRUE(started.onQueue);
    ASSERT_FALSE(started.error) << started.error->localizedDescription();
    const uint32_t jobid = std::get<0>(started.values);
    ASSERT_NE(jobid, 0u);
    // The device asks this host to give the container up, then hands it to the other host.
    ASSERT_TRUE(finished(jobid));
    EXPECT_EQ(job(jobid)["stat"], 0);
    EXPECT_EQ(container("Projects")["attached"], json::array({kTwo}));
    EXPECT_EQ(handoffsSent(opStart), 1u);
    EXPECT_EQ(handoffsSent(opEject), 1u);
}

TEST_F(Handoff, ACancelKillsAHandOverAndOnlyRelayedConfirmAndAcceptAreTaken)
{
    startWithSecondHost();
    // The other host asks for this host's container; the user has not answered yet.
    manager->read([&] { return manager->answer = std::nullopt; });
    json started = harness->startHandoff(kDorvex, kTwo, self, container("Projects")["nsid"], "pull");
    ASSERT_EQ(started.value("result", -1), 0) << started.dump();
    const uint32_t jobid = started["jobid"];
    ASSERT_TRUE(manager->waitFor([&] { return manager->held.size() == 1; }));
    const uint8_t lid = job(jobid)["log"].get<uint8_t>();

    // The confirm the status application relays reaches the manager as the device's did.
    relay(kDorvex, cntlid, kConfirm, lid);
    ASSERT_TRUE(manager->waitFor([&] { return manager->held.size() == 2; }));

    // Any other code is dropped before the job log is read: an eject would give the container up.
    const size_t reads = pageReads(lid);
    for (uint32_t code : {kNotify, kEject, 0u, 0x70Au}) {
        log.clear();
        relay(kDorvex, cntlid, code, lid);
        EXPECT_TRUE(logged(fmt::format("handoffNotifiedOnDevice: code {} is not relayed, dropped", code))) << code;
    }
    EXPECT_EQ(pageReads(lid), reads);
    EXPECT_EQ(handoffsSent(opEject), 0u);
    EXPECT_EQ(container("Projects")["attached"], json::array({self}));

    CompletionAnswer<uint32_t> cancelled = answer([&](auto done) { client->handoffCancelOnDevice(kDorvex, jobid, done); });
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_TRUE(cancelled.onQueue);
    EXPECT_FALSE(cancelled.error) << cancelled.error->localizedDescription();
    ASSERT_TRUE(finished(jobid));
    EXPECT_EQ(job(jobid)["stat"], 7);
    EXPECT_EQ(handoffsSent(opKill), 1u);
    // A job this host does not follow: the device client's answer.
    CompletionAnswer<uint32_t> unknown = answer([&](auto done) { client->handoffCancelOnDevice(kDorvex, 4242, done); });
    ASSERT_TRUE(unknown.error);
    EXPECT_TRUE(unknown.error->is(DriverError::containerDNE));
    EXPECT_EQ(std::get<0>(unknown.values), 0u);

    // A relayed accept reaches the manager too.
    relay(kDorvex, cntlid, kAccept, lid);
    ASSERT_TRUE(manager->waitFor([&] { return manager->accepts.load() == 1; }));
}

TEST_F(Handoff, UnknownDevicesAndPortsAnswerZeroAndDeviceDNE)
{
    startSim();
    // The Tessuk's user client cannot be opened: its device client stays, not attached.
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"open", true}});
    client = DriverClient::create("main", nullptr, true);
    client->setHandoffManager(manager);
    const std::string container = "00000000-0000-0000-0000-000000000001";
    struct Row {
        const char* name;
        std::function<void(const std::string& fguid, DriverClient::HandoffCompletion)> call;
        DriverError passedOn;  // what the device client answers for a device not attached
    } rows[] = {
        {"handoffContainer",
         [&](const std::string& f, auto d) { client->handoffContainer(f, container, "a", "b", HandoffType::take, d); },
         DriverError::deviceDNE},
        {"handoffCancelOnDevice", [&](const std::string& f, auto d) { client->handoffCancelOnDevice(f, 7, d); },
         DriverError::containerDNE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string missing = fmt::format("{}: no attached device with fguid {}", row.name, kUnknown);
        CompletionAnswer<uint32_t> a = answer([&](auto d) { row.call(kUnknown, d); });
        EXPECT_EQ(a.calls, 1);
        EXPECT_TRUE(a.onQueue);
        EXPECT_EQ(std::get<0>(a.values), 0u);
        ASSERT_TRUE(a.error);
        EXPECT_TRUE(a.error->is(DriverError::deviceDNE));
        EXPECT_TRUE(logged(missing));
        // Present but not attached: passed on; the device client answers for itself.
        log.clear();
        a = answer([&](auto d) { row.call(kTessuk, d); });
        EXPECT_EQ(std::get<0>(a.values), 0u);
        ASSERT_TRUE(a.error);
        EXPECT_TRUE(a.error->is(row.passedOn)) << a.error->code();
        EXPECT_FALSE(logged(fmt::format("{}: no attached device with fguid", row.name)));
    }

    // A relayed event for a port the device does not have, or a device the client does not
    // know: one line, no page read, nothing handed on.
    auto dorvex = deviceClient(kDorvex);
    ASSERT_TRUE(dorvex);
    const uint16_t known = onQueue([&] { return dorvex->connectedPorts().begin()->first; });
    harness->requests().clear();
    log.clear();
    relay(kDorvex, known + 40, kConfirm, 0xF1);
    relay(kUnknown, known, kConfirm, 0xF1);
    relay(kTessuk, known, kAccept, 0xF1);
    std::vector<std::string> lines;
    for (const auto& r : log.records())
        if (r.message.find("handoff") != std::string::npos)
            lines.push_back(r.message);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         fmt::format("handoffNotifiedOnDevice: no attached device with fguid {} cntlid {}", kDorvex,
                                     known + 40),
                         fmt::format("handoffNotifiedOnDevice: no attached device with fguid {} cntlid {}", kUnknown,
                                     known),
                         fmt::format("handoffNotifiedOnDevice: no attached device with fguid {} cntlid {}", kTessuk,
                                     known)}));
    EXPECT_EQ(pageReads(0xF1), 0u);
    EXPECT_EQ(manager->read([&] { return manager->confirms; }), 0);

    // Nothing is called back when the client has gone before the block ran.
    auto queue = client->notificationQueue();
    std::promise<void> latch;
    queue.async([gate = latch.get_future().share()] { gate.wait(); });
    client->handoffNotifiedOnDevice(kDorvex, known, kConfirm, 0xF1);
    client.reset();
    latch.set_value();
    queue.sync([] {});
    EXPECT_TRUE(logged("handoffNotifiedOnDevice: no driver object"));
    EXPECT_EQ(pageReads(0xF1), 0u);
}

}  // namespace handoff_test

// Taking devices out of use through the driver client against the stand-in: the eject of a
// device's volumes and its answer on a global queue, the restart and its two failures, and the
// user's disconnect of one or all devices with a user interface that answers as the test says:
// declined questions, a refused disconnect flag, ports that are idle or cannot be shut, two
// devices finishing in either order, and a device that goes away once it is shut down.
#include "AnsweringUserInterface.h"
#include "DriverClientFixture.h"
#include "MainThread.h"

#include "deviceapi/DriverError.h"
#include "driverclient/DisconnectCancelled.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"

#include <QCoroTask>

#include <fmt/format.h>

using quiven::DriverChange;
using quiven::DriverError;
using quiven::LocalizedError;
using json = nlohmann::json;
using Error = std::optional<LocalizedError>;
using UI = AnsweringUserInterface;

namespace {

// The stand-in's driver shuts ports down from user client 4 on, the shipped scenario's; this
// one is older.
void cannotShutPortsDown(json& s)
{
    for (auto& d : s["devices"])
        d["userClientVersion"] = 3;
}
void busyVolume(json& s) { s["devices"][0]["namespaces"][0]["volumes"][0]["busy"] = true; }
// The first port of the shipped desktop device has another maker's device behind it.
void chained(json& s)
{
    const json other = {{"name", "pci-bridge"}, {"children", {{{"vendor", 0x1B21}, {"device", 0x2142}}}}};
    s["devices"][0]["connections"][0]["pci"] = {{"siblings", {other}}};
}

class Shutdown : public DriverClientFixture {
protected:
    void SetUp() override { startMainThread(); }

    void startWith(const std::function<void(json&)>& edit = {})
    {
        start(scenario(edit));
        ui = std::make_shared<UI>();
        client->setUiDelegate(ui);
        record(client);
        // The records that name the devices have been read.
        settle();
    }
    struct Ejected {
        Error error;
        bool onGlobalQueue = false;
    };
    Ejected eject(const std::string& fguid)
    {
        auto promise = std::make_shared<std::promise<Ejected>>();
        auto queue = client->notificationQueue();
        client->ejectDevice(fguid, [promise, queue](Error error) {
            const bool global = platform::dispatch::Queue::global(platform::dispatch::QoS::UserInitiated).isCurrent() &&
                                !queue.isCurrent() && !platform::dispatch::Queue::main().isCurrent();
            promise->set_value({std::move(error), global});
        });
        auto f = promise->get_future();
        EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return f.get();
    }
    // Requests of the device's user client with the selector (7 terminate, 10 port shutdown).
    size_t sent(const std::string& fguid, uint32_t selector)
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.fguid == fguid && r.selector == selector;
        return n;
    }
    bool reported() { return mainThreadUntil([&] { return ui->count("finished") > 0; }); }
    // The device's services have gone and the client has let its device client go.
    bool gone(const std::string& fguid)
    {
        return recorded().waitFor([&] { return !deviceClient(fguid); });
    }
    // Nothing the disconnect queued can still be pending: the queue and then the main queue
    // have been through a round since.
    void drain()
    {
        settle();
        bool done = false;
        platform::dispatch::Queue::main().async([&] { done = true; });
        ASSERT_TRUE(mainThreadUntil([&] { return done; }));
    }
    std::string projects()
    {
        auto guids = client->getContainerGUIDsForDevice(kDorvex);
        for (const auto& g : guids.value_or(std::vector<std::string>{}))
            if (auto info = client->getNSInfoForContainer(kDorvex, g); info && info->name == "Projects")
                return g;
        return {};
    }

    std::shared_ptr<UI> ui;
};

TEST_F(Shutdown, EjectAnswersOnAGlobalQueue)
{
    startWith([](json& s) {
        busyVolume(s);
        s["devices"][1]["namespaces"] = json::array();
    });
    // Without containers there is nothing to eject.
    Ejected clean = eject(kTessuk);
    EXPECT_FALSE(clean.error) << clean.error->localizedDescription();
    EXPECT_TRUE(clean.onGlobalQueue);

    Ejected busy = eject(kDorvex);
    ASSERT_TRUE(busy.error);
    EXPECT_TRUE(busy.onGlobalQueue);
    EXPECT_TRUE(client->isContainerEjectable(kDorvex, projects())) << "the busy volume stays mounted";

    Ejected unknown = eject(kUnknown);
    ASSERT_TRUE(unknown.error);
    EXPECT_TRUE(unknown.error->is(DriverError::deviceDNE));
    EXPECT_TRUE(unknown.onGlobalQueue);
    EXPECT_TRUE(logged(fmt::format("ejectDevice: no attached device with fguid {}", kUnknown)));
    auto awaited = QCoro::waitFor(client->ejectDevice(kUnknown));
    ASSERT_FALSE(awaited);
    EXPECT_TRUE(awaited.error().is(DriverError::deviceDNE));
}

TEST_F(Shutdown, RestartEjectsThenHalts)
{
    startWith(busyVolume);
    const std::string reason = eject(kDorvex).error.value().localizedDescription();
    auto refused = QCoro::waitFor(client->restartDevice(kDorvex));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(DriverError::restartEjectFailed("Dorvex", reason)))
        << refused.error().localizedDescription();
    EXPECT_TRUE(nssr(kDorvex).empty()) << "no reset after a failed eject";

    // The portable device ejects; the driver refuses its reset once, then takes it.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"selector", 8}})
                  .value("result", -1),
              0);
    auto notReset = QCoro::waitFor(client->restartDevice(kTessuk));
    ASSERT_FALSE(notReset);
    EXPECT_TRUE(notReset.error().is(
        DriverError::restartResetFailed(LocalizedError(DriverError::connectionError(7, 4)).localizedDescription())));
    auto restarted = QCoro::waitFor(client->restartDevice(kTessuk));
    EXPECT_TRUE(restarted) << restarted.error().localizedDescription();
    EXPECT_EQ(nssr(kTessuk), std::vector<std::string>{"halt"});
}

TEST_F(Shutdown, CancelChangesAndShowsNothing)
{
    startWith();
    harness->requests().clear();
    ui->disconnectAnswers = {UI::kCancel};
    client->disconnectDevice(kDorvex);
    drain();
    ASSERT_EQ(ui->calls.size(), 1u);
    EXPECT_EQ(ui->calls[0].what, "disconnect");
    EXPECT_EQ(ui->calls[0].fguid, kDorvex);
    EXPECT_TRUE(ui->calls[0].named);
    EXPECT_EQ(sent(kDorvex, 7) + sent(kDorvex, 10), 0u);
    EXPECT_TRUE(client->isContainerEjectable(kDorvex, projects()));

    // Without a user interface nothing is asked or done either.
    client->setUiDelegate({});
    client->disconnectDevice(kDorvex);
    drain();
    EXPECT_EQ(ui->calls.size(), 1u);
    EXPECT_EQ(sent(kDorvex, 10), 0u);
}

TEST_F(Shutdown, AllWithNoneRunningReportsAtOnce)
{
    startWith();
    plug(kDorvex, false);
    plug(kTessuk, false);
    ui->disconnectAnswers = {UI::kGoOn};
    client->disconnectDevice(std::nullopt, true);
    ASSERT_TRUE(reported());
    const auto* report = ui->last("finished");
    EXPECT_EQ(report->fguid, quiven::invalidGUID());
    EXPECT_FALSE(report->named);
    EXPECT_FALSE(report->error);
    EXPECT_EQ(ui->calls[0].fguid, quiven::invalidGUID());
    EXPECT_FALSE(ui->calls[0].named);
}

TEST_F(Shutdown, ASuccessfulShutdownLetsTheDeviceGo)
{
    startWith();
    const size_t before = recorded().count(DriverChange::onDemond);
    ui->disconnectAnswers = {UI::kGoOn};
    client->disconnectDevice(kTessuk);
    ASSERT_TRUE(reported());
    const auto* report = ui->last("finished");
    EXPECT_EQ(report->fguid, kTessuk);
    EXPECT_TRUE(report->named);
    EXPECT_FALSE(report->error) << report->error->localizedDescription();
    EXPECT_GT(recorded().count(DriverChange::onDemond), before);
    EXPECT_EQ(sent(kTessuk, 10), 1u);
    EXPECT_GE(sent(kTessuk, 7), 1u) << "its container was terminated";
    EXPECT_TRUE(gone(kTessuk));
}

TEST_F(Shutdown, PortsThatCannotBeShut)
{
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        std::optional<DriverError> error;
        size_t shutdowns;
    };
    const Case cases[] = {
        // A driver before user client 4 cannot shut ports down.
        {"user client 3", cannotShutPortsDown, DriverError::notSupported, 0},
        // A port that does not carry commands counts as shut.
        {"an idle second port",
         [](json& s) {
             s["devices"][1]["ports"] = 2;
             s["devices"][1]["connections"].push_back({{"host", "self"}, {"port", 2}, {"state", "PS_LINK"}});
         },
         std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startWith(c.edit);
        ui->disconnectAnswers = {UI::kGoOn};
        client->disconnectDevice(kTessuk);
        ASSERT_TRUE(reported());
        const auto* report = ui->last("finished");
        if (c.error) {
            ASSERT_TRUE(report->error);
            EXPECT_TRUE(report->error->is(*c.error)) << report->error->localizedDescription();
            EXPECT_TRUE(logged("shutdownDevice shutdownPort failed: "));
        } else {
            EXPECT_FALSE(report->error) << report->error->localizedDescription();
        }
        EXPECT_EQ(sent(kTessuk, 10), c.shutdowns);
        TearDown();
        log.clear();
    }
}

TEST_F(Shutdown, ARefusedDisconnectFlagLeavesContainersAndPorts)
{
    startWith();
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"property", "device-disconnect"}})
                  .value("result", -1),
              0);
    harness->requests().clear();
    ui->disconnectAnswers = {UI::kGoOn};
    client->disconnectDevice(kTessuk);
    ASSERT_TRUE(reported());
    const auto* report = ui->last("finished");
    ASSERT_TRUE(report->error);
    EXPECT_TRUE(logged("shutdownDevice: failed to notify kext: " + report->error->localizedDescription()));
    EXPECT_TRUE(logged("shutdownDevice failed: async error: " + report->error->localizedDescription()));
    EXPECT_EQ(sent(kTessuk, 7) + sent(kTessuk, 10), 0u);
    EXPECT_TRUE(deviceClient(kTessuk));
}

TEST_F(Shutdown, TheFailingDeviceIsReportedWhicheverFinishesLast)
{
    for (bool failingLast : {true, false}) {
        SCOPED_TRACE(failingLast ? "the failing device finishes last" : "the failing device finishes first");
        startWith();
        // The desktop device's port refuses to shut down; one of the two answers is held back.
        const json refuse = {{"op", "inject"}, {"type", failingLast ? "hold" : "fail"}, {"device", kDorvex},
                             {"selector", 10}, {"status", 0x0006}};
        ASSERT_EQ(harness->control(refuse).value("result", -1), 0);
        if (!failingLast) {
            ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "hold"}, {"device", kTessuk}, {"selector", 10}})
                          .value("result", -1),
                      0);
        }
        ui->disconnectAnswers = {UI::kGoOn};
        client->disconnectDevice(std::nullopt, true);
        // The answer that was not held has come, and the other port's request is held.
        const char* held = failingLast ? kDorvex : kTessuk;
        ASSERT_TRUE(mainThreadUntil([&] {
            return (failingLast ? !deviceClient(kTessuk) : logged("shutdownDevice shutdownPort failed: ")) &&
                   sent(held, 10) == 1;
        }));
        EXPECT_EQ(ui->count("finished"), 0u);
        // The request is logged as it arrives, a moment before the stand-in holds its answer.
        size_t released = 0;
        ASSERT_TRUE(mainThreadUntil([&] {
            released += harness->control({{"op", "release"}}).value("released", size_t{0});
            return released > 0;
        }));
        EXPECT_EQ(released, 1u);
        ASSERT_TRUE(reported());
        const auto* report = ui->last("finished");
        EXPECT_EQ(report->fguid, quiven::invalidGUID());
        ASSERT_TRUE(report->error);
        // Only the desktop device's run has this line.
        EXPECT_TRUE(logged("shutdownDevice shutdownPort failed: " + report->error->localizedDescription()));
        EXPECT_TRUE(gone(kTessuk));
        EXPECT_TRUE(deviceClient(kDorvex));
        TearDown();
        log.clear();
    }
}

TEST_F(Shutdown, ADeclinedDaisyChainQuestion)
{
    // One device: nothing changes and, as the user chose, nothing is reported.
    startWith(chained);
    harness->requests().clear();
    ui->disconnectAnswers = {UI::kGoOn};
    ui->daisyChainAnswers = {UI::kCancel};
    client->disconnectDevice(kDorvex);
    drain();
    ASSERT_EQ(ui->count("daisyChain"), 1u);
    EXPECT_EQ(ui->last("daisyChain")->fguid, kDorvex);
    EXPECT_EQ(ui->count("finished"), 0u);
    EXPECT_TRUE(client->isContainerEjectable(kDorvex, projects()));
    EXPECT_EQ(sent(kDorvex, 7) + sent(kDorvex, 10), 0u);

    // All devices: the other one is still shut down, and the report names the declined one.
    ui->disconnectAnswers = {UI::kGoOn};
    ui->daisyChainAnswers = {UI::kCancel};
    client->disconnectDevice(std::nullopt, true);
    ASSERT_TRUE(reported());
    const auto* report = ui->last("finished");
    ASSERT_TRUE(report->error);
    EXPECT_TRUE(report->error->is(quiven::DisconnectCancelled{"Dorvex"}));
    EXPECT_EQ(report->error->localizedDescription(), "Ejecting device “Dorvex” was cancelled.");
    EXPECT_TRUE(gone(kTessuk));
    EXPECT_TRUE(client->isContainerEjectable(kDorvex, projects()));

    // Continue goes on with the chained device.
    ui->disconnectAnswers = {UI::kGoOn};
    ui->daisyChainAnswers = {UI::kGoOn};
    ui->calls.clear();
    client->disconnectDevice(kDorvex);
    ASSERT_TRUE(reported());
    EXPECT_FALSE(ui->last("finished")->error) << ui->last("finished")->error->localizedDescription();
    EXPECT_TRUE(gone(kDorvex));
}

}  // namespace

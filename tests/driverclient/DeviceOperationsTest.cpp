// The device operations that hand one request to the device client, through the driver client
// against the stand-in: the LBA formats, a raw log page, the fault reset, the scrub progress on
// the main queue, the subsystem resets, the firmware download and whether a port is
// daisy-chained; and what each gives for a device whose client is not attached.
#include "DriverClientFixture.h"
#include "MainThread.h"

#include "deviceapi/DriverError.h"
#include "driverclient/DriverClient.h"
#include "logpages/JobName.h"
#include "sim/commands/FirmwareImage.h"

#include <QCoroTask>

#include <fmt/format.h>

#include <fstream>
#include <thread>

using quiven::DeviceNSSR;
using quiven::DriverError;
using quiven::LocalizedError;
using quiven::ScrubInfo;
using json = nlohmann::json;
using Error = std::optional<LocalizedError>;

namespace {

class DeviceOperations : public DriverClientFixture {
protected:
    void SetUp() override { startMainThread(); }

    // Starts the operation with a completion of (value, error) and waits for it; the completion
    // must run on the driver queue.
    template <class V, class Start>
    std::pair<V, Error> ask(Start start)
    {
        // Shared because std::function needs a copyable callable and a promise can only be moved.
        // The completion holds its own reference, so the promise does not depend on this stack
        // frame.
        auto promise = std::make_shared<std::promise<std::pair<V, Error>>>();
        auto queue = client->notificationQueue();
        start([promise, queue](V value, Error error) {
            EXPECT_TRUE(queue.isCurrent());
            promise->set_value({std::move(value), std::move(error)});
        });
        auto answer = promise->get_future();
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return answer.get();
    }
    // Fits an operation that reports just an error into ask by adding a dummy true as the value,
    // so that it gets the same time limit and the same check of the queue. The dummy is dropped
    // again and the error returned.
    template <class Start>
    Error askError(Start start)
    {
        return ask<bool>([&](std::function<void(bool, Error)> done) {
                   start([done](Error error) { done(true, std::move(error)); });
               })
            .second;
    }
    // A firmware file of the device's platform, its payload damaged when asked.
    std::filesystem::path firmwareImage(const std::string& name, bool damaged)
    {
        // The last byte is flipped after the image has been built, so whatever the builder derived
        // from the payload no longer agrees with it. The file keeps its size and its header.
        auto bytes = sim::makeFirmwareImage("quiven-dorvex", "9.9.9", "", std::vector<uint8_t>(8192, 0x5A));
        if (damaged)
            bytes.back() ^= 0xFF;
        const auto path = std::filesystem::path(harness->root()) / name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are written
        // out before the path is handed to an update.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    // Looks in the client's fault list, which the tests bring up to date with enqueueRefreshFaults
    // first. The map is not searched by key, since the mguid is a field of the fault. A missing
    // list counts as no fault.
    bool hasFault(const std::string& mguid)
    {
        auto faults = client->getFaultsForDevice(kDorvex);
        if (!faults)
            return false;
        for (const auto& [key, fault] : *faults)
            if (fault.mguid == mguid)
                return true;
        return false;
    }
};

TEST_F(DeviceOperations, LBAFormatsAreTheIdentifyData)
{
    start(scenario([](json& s) {
        // The three formats are expected as 0x000C0000, 0x01090000 and 0x020C0008: 4096-byte
        // blocks, 512-byte blocks with rp 1, and 4096-byte blocks with 8 bytes of metadata and rp
        // 2. The first leaves out rp, which then reads as 0.
        s["devices"][0]["lbaFormats"] = {
            {{"ms", 0}, {"lbads", 12}}, {{"ms", 0}, {"lbads", 9}, {"rp", 1}}, {{"ms", 8}, {"lbads", 12}, {"rp", 2}}};
    }));
    auto device = deviceClient(kDorvex);
    // The formats may come in some time after the device has attached, so the test polls for them
    // before it compares.
    ASSERT_TRUE(eventually([&] { return device->lbaFormats().has_value(); }));
    // Metadata size in bits 0-15, the data size as a power of two in 16-23, performance in 24-25.
    EXPECT_EQ(client->getLBAFormatsForDevice(kDorvex),
              (std::vector<nvme_identify_lbaf>{12u << 16, 9u << 16 | 1u << 24, 8u | 12u << 16 | 2u << 24}));

    // Neither an unknown device nor one whose client never attached leaves a line.
    plugUnattached(kTessuk);
    // Two different reasons for an empty answer, and both wordings of the log line are ruled out
    // for each.
    for (const char* fguid : {kUnknown, kTessuk}) {
        SCOPED_TRACE(fguid);
        EXPECT_FALSE(client->getLBAFormatsForDevice(fguid));
        EXPECT_FALSE(logged(fmt::format("getLBAFormatsForDevice: no attached device with fguid {}", fguid)));
        EXPECT_FALSE(logged(fmt::format("getLBAFormatsForDevice: no device with fguid {}", fguid)));
    }
}

TEST_F(DeviceOperations, ARawFirmwarePageAndTheFaultReset)
{
    start();
    auto [bytes, error] = ask<quiven::DeviceClient::PageBytes>(
        [&](quiven::DriverClient::BytesCompletion done) { client->getLogPageForDevice(kDorvex, 0xC2, done); });
    ASSERT_FALSE(error) << error->localizedDescription();
    auto device = deviceClient(kDorvex);
    // Decoding goes through the device client, so it runs on the driver queue. The result is then
    // held against the page the client had already read by itself, which shows that the raw bytes
    // are the same kind of page.
    auto decoded = onQueue([&] { return device->decodeLogPage<quiven::LogFWInfo>(bytes, std::nullopt); });
    ASSERT_TRUE(decoded) << decoded.error().localizedDescription();
    auto cached = client->getFWInfoForDevice(kDorvex);
    ASSERT_TRUE(cached && cached->qvn && decoded->qvn);
    EXPECT_EQ(decoded->qvn->platform, cached->qvn->platform);

    const json injected = harness->control({{"op", "inject"}, {"type", "fault"}, {"device", kDorvex},
                                            {"fault", {{"event", "fan.failed"}}}});
    const std::string mguid = injected.value("mguid", "");
    ASSERT_FALSE(mguid.empty()) << injected.dump();
    // The injected fault is not in the client's list until a refresh has read it. The same holds
    // after the reset below, where a second refresh must come before the list can show that the
    // fault is gone.
    ASSERT_FALSE(askError([&](quiven::ErrorCompletion done) { client->enqueueRefreshFaults(kDorvex, done); }));
    ASSERT_TRUE(hasFault(mguid));
    harness->requests().clear();
    EXPECT_FALSE(askError([&](quiven::ErrorCompletion done) { client->resetFaultsForDevice(kDorvex, done); }));
    ASSERT_FALSE(askError([&](quiven::ErrorCompletion done) { client->enqueueRefreshFaults(kDorvex, done); }));
    EXPECT_FALSE(hasFault(mguid));
}

TEST_F(DeviceOperations, ScrubProgressArrivesOnTheMainQueue)
{
    start();
    auto device = deviceClient(kDorvex);
    // The shipped device runs a scrub already.
    ASSERT_TRUE(eventually([&] { return device->scrubProgressSubject().value().state == quiven::JobState::busy; }));

    // Shared between a sink, which may run on another thread, and the test, so the fields are
    // guarded by m. The flag is sticky: one value off the main queue is enough to fail the test.
    struct Seen {
        std::mutex m;
        std::vector<ScrubInfo> values;
        bool offMain = false;
        size_t size()
        {
            std::lock_guard l(m);
            return values.size();
        }
    };
    // The sink holds a shared pointer to its record, so the record lives as long as the
    // subscription does, whatever the order in which the locals go.
    auto add = [](const std::shared_ptr<Seen>& seen) {
        return [seen](const ScrubInfo& value) {
            std::lock_guard l(seen->m);
            seen->offMain |= !platform::dispatch::Queue::main().isCurrent();
            seen->values.push_back(value);
        };
    };
    auto publisher = client->scrubProgressPublisherForDevice(kDorvex);
    ASSERT_TRUE(publisher);
    auto here = std::make_shared<Seen>();
    auto there = std::make_shared<Seen>();
    auto hereToken = publisher->sink(add(here));
    platform::combine::AnyCancellable thereToken;
    // The second subscription is made on a thread that is not the main one, to show that delivery
    // does not depend on where sink was called. The join makes sure that the token is stored
    // before the test goes on.
    std::thread([&] { thereToken = publisher->sink(add(there)); }).join();
    // Each subscriber gets the current value without any progress having been made. The wait goes
    // through mainThreadUntil because the values are delivered on the main queue.
    ASSERT_TRUE(mainThreadUntil([&] { return here->size() == 1 && there->size() == 1; }));
    EXPECT_EQ(here->values[0].jobid, device->scrubProgressSubject().value().jobid);
    for (int tick = 1; tick <= 2; ++tick) {
        SCOPED_TRACE(tick);
        // Taken before the tick, so that an update arriving at once still counts. More than one
        // value may come for a tick, hence the comparison with greater and not with an exact
        // count.
        const size_t before = here->size();
        // A tenth of the scrub: the device announces an update.
        harness->tickJobs(6000);
        ASSERT_TRUE(mainThreadUntil([&] { return here->size() > before && there->size() > before; }));
    }
    {
        std::lock_guard l(here->m);
        ASSERT_TRUE(here->values.back().info && here->values.front().info);
        EXPECT_NE(here->values.back().info->todo, here->values.front().info->todo);
    }
    EXPECT_FALSE(here->offMain);
    EXPECT_FALSE(there->offMain);
}

TEST_F(DeviceOperations, ResetsReachTheDevice)
{
    start();
    // A refused reset is the device client's error, thrown as it came.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"selector", 8}})
                  .value("result", -1),
              0);
    // The coroutine form gives the refusal as the error of the result; the NVMe reset below uses
    // the callback form, so both ways in are covered.
    auto refused = QCoro::waitFor(client->resetDevice(kDorvex, DeviceNSSR::ping));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(DriverError::connectionError(7, 4)));

    // The device restarts on "halt", so that one goes last.
    EXPECT_FALSE(askError([&](quiven::ErrorCompletion done) { client->resetDevice(kDorvex, DeviceNSSR::NVMe, done); }));
    auto halted = QCoro::waitFor(client->resetDevice(kDorvex, DeviceNSSR::halt));
    EXPECT_TRUE(halted) << halted.error().localizedDescription();
    auto kept = nssr(kDorvex);
    // Guards the index size minus 2 below, which would wrap around on a shorter list. Just the
    // last two entries are compared, so earlier ones do not matter.
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept[kept.size() - 2], "NVMe");
    EXPECT_EQ(kept.back(), "halt");
}

TEST_F(DeviceOperations, FirmwareDownloads)
{
    start();
    // The completion's string is the fguid it was called with, on success as well as on failure,
    // so a caller with several updates running can tell them apart.
    auto update = [&](const std::string& fguid, const std::filesystem::path& path) {
        return ask<std::string>([&](quiven::DriverClient::FirmwareCompletion done) {
            client->updateFirmwareOnDevice(fguid, path, done);
        });
    };
    auto [accepted, none] = update(kDorvex, firmwareImage("good.qvfw", false));
    EXPECT_EQ(accepted, kDorvex);
    EXPECT_FALSE(none) << none->localizedDescription();
    EXPECT_TRUE(logged("firmware update done (awaiting nssr)"));

    // The device is attached and the file readable, so this error is the refusal of the damaged
    // image, unlike the deviceDNE of the next case.
    auto [guid, refused] = update(kDorvex, firmwareImage("damaged.qvfw", true));
    EXPECT_EQ(guid, kDorvex);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is(DriverError::connectionError(1, 7)));

    // The image is intact, so the unknown device is the one thing that can fail here.
    auto [echoed, missing] = update(kUnknown, firmwareImage("other.qvfw", false));
    EXPECT_EQ(echoed, kUnknown);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->is(DriverError::deviceDNE));
    EXPECT_TRUE(logged(fmt::format("updateFirmwareOnDevice: no attached device with fguid {}", kUnknown)));
}

TEST_F(DeviceOperations, OneChainedPortIsEnough)
{
    // Two ports of this host; beside the bridge of the first, a downstream bridge leads to another
    // maker's device.
    start(scenario([](json& s) {
        // A bridge with one device below it. It is placed beside port 1, while port 2 gets an
        // empty list of siblings, so the two ports would give different answers if asked singly.
        const json other = {{"name", "pci-bridge"}, {"children", {{{"vendor", 0x1B21}, {"device", 0x2142}}}}};
        s["devices"][0]["connections"] = {{{"host", "self"}, {"port", 1}, {"pci", {{"siblings", {other}}}}},
                                          {{"host", "self"}, {"port", 2}, {"pci", {{"siblings", json::array()}}}}};
    }));
    auto device = deviceClient(kDorvex);
    // Both ports have to be connected before the question is put; with one missing, the answer
    // would not show how the two are combined.
    ASSERT_EQ(onQueue([&] { return device->connectedPorts().size(); }), 2u);
    EXPECT_TRUE(client->deviceDaisyChained(kDorvex));
    EXPECT_FALSE(client->deviceDaisyChained(kTessuk));
    // An unknown device gives the same false as one that is not chained, and the log line is what
    // tells them apart.
    EXPECT_FALSE(client->deviceDaisyChained(kUnknown));
    EXPECT_TRUE(logged(fmt::format("deviceDaisyChained: no device with fguid {}", kUnknown)));
}

TEST_F(DeviceOperations, AClientThatIsNotAttachedIsMissingButForFormatsAndChains)
{
    start();
    plugUnattached(kTessuk);
    // Drops the lines written while the device was plugged in, so that the matches below come from
    // the operations themselves.
    log.clear();
    // An ASSERT inside a lambda leaves just the lambda, so one operation without an error does not
    // keep the others from being checked. The name must be the method's own, as it begins the
    // expected log line.
    auto missing = [&](const char* name, const Error& error) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(DriverError::deviceDNE));
        EXPECT_TRUE(logged(fmt::format("{}: no attached device with fguid {}", name, kTessuk)));
    };
    missing("getLogPageForDevice", ask<quiven::DeviceClient::PageBytes>([&](quiven::DriverClient::BytesCompletion d) {
                                       client->getLogPageForDevice(kTessuk, 0xC2, d);
                                   }).second);
    missing("resetFaultsForDevice",
            askError([&](quiven::ErrorCompletion d) { client->resetFaultsForDevice(kTessuk, d); }));
    missing("resetDevice", askError([&](quiven::ErrorCompletion d) { client->resetDevice(kTessuk, DeviceNSSR::ping, d); }));
    // The path does not exist either, but the answer is deviceDNE: the device is looked up before
    // the file matters.
    missing("updateFirmwareOnDevice", ask<std::string>([&](quiven::DriverClient::FirmwareCompletion d) {
                                          client->updateFirmwareOnDevice(kTessuk, "/nonexistent", d);
                                      }).second);
    // This operation has no completion to carry an error, so a missing client shows as an empty
    // publisher and a log line.
    EXPECT_FALSE(client->scrubProgressPublisherForDevice(kTessuk));
    EXPECT_TRUE(logged(fmt::format("scrubProgressPublisherForDevice: no attached device with fguid {}", kTessuk)));
    // Found, without ports, and so not chained; no line.
    EXPECT_FALSE(client->deviceDaisyChained(kTessuk));
    EXPECT_FALSE(logged(fmt::format("deviceDaisyChained: no device with fguid {}", kTessuk)));
}

}  // namespace

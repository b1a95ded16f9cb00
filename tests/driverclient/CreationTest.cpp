// A new container through the driver client, in a Qt application as in the programs: the
// creation's disk once the records show it, its GUID from the registry, the format, the forced
// log capture after a success only, and the creation's failures (not attached, no running port,
// a disk that could not be claimed). Runs the format script with the stand-in's disk tool.
#include "DriverClientFixture.h"
#include "MainThread.h"

#include "logpages/LogNSInfo.h"
#include "logpages/NSInfo.h"
#include "platform/diskarbitration/DiskArbitration.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "telemetry/logs/LoggerService.h"

#include <QCoreApplication>
#include <QCoroTask>

using quiven::DriverError;
using quiven::LocalizedError;
using quiven::LoggerService;
using quiven::VorcastTrigger;
namespace da = platform::diskarbitration;
using json = nlohmann::json;

namespace {

// Blocks the test until the coroutine has finished. QCoro::waitFor runs a nested Qt event loop
// meanwhile, so continuations that resume on this thread still get their turn. The task is moved
// in and cannot be awaited again.
template <class T>
std::expected<T, LocalizedError> await(quiven::Awaited<T> task)
{
    return QCoro::waitFor(std::move(task));
}

class Creation : public DriverClientFixture {
protected:
    void SetUp() override
    {
#ifndef QUIVEN_SIM_TOOL
        // A skip in SetUp returns at once and the test body does not run, but TearDown still does.
        // TearDown must therefore cope with a hook and a variable that were not set.
        GTEST_SKIP() << "the stand-in's disk tool is not built here";
#else
        ::setenv("QUIVEN_DISK_TOOL", QUIVEN_SIM_TOOL, 1);
        startMainThread();
        // The logger service is shared and outlives the fixture, while the hook keeps a bare
        // pointer to it. The hook may run on another thread than the test, hence the mutex around
        // the list and the flag.
        LoggerService::shared().setForcedCaptureHook([this](const LoggerService::ForcedCapture& c) {
            std::lock_guard l(captureMutex);
            captures.push_back({c.fguid, c.trigger});
            onDriverQueue = onDriverQueue || c.driverClient->notificationQueue().isCurrent();
            captureSeen.notify_all();
        });
#endif
    }
    void TearDown() override
    {
        // The hook goes first, before the fixture's members that it writes to are torn down.
        LoggerService::shared().setForcedCaptureHook({});
        ::unsetenv("QUIVEN_DISK_TOOL");
        DriverClientFixture::TearDown();
    }
    // The stand-in with its disk tool's socket, then the client.
    void startWithTool(const std::function<void(json&)>& edit = {})
    {
        platform::oslog::setStoreDirectory("");
        sim::Harness::Options o;
        o.scenario = scenario(edit);
        o.toolSocket = true;
        harness = sim::Harness::start(o);
        ASSERT_TRUE(harness);
        client = quiven::DriverClient::create("main", nullptr, true);
        // A session of the test's own, on its own queue, so that claims are looked up apart from
        // whatever session the client uses.
        disks = da::DASessionCreate(nullptr);
        da::DASessionSetDispatchQueue(disks, platform::dispatch::Queue("test.disks"));
    }
    // The result has two layers: an error, or a success whose optional holds the BSD name of the
    // new disk. Tests check both before they dereference twice.
    std::expected<std::optional<std::string>, LocalizedError> create(const std::string& fguid, const std::string& name,
                                                                      const std::string& type = "raw")
    {
        return await(client->createContainerOnDevice(
            fguid, {.capacity = 1ull << 30, .flbas = 0, .blksize = 4096, .state = quiven::StoragePasswordState::none, .name = name, .type = type}));
    }
    // Makes a new disk object from the name on each call, so the answer concerns the disk itself
    // and not an object kept from before the claim changed.
    bool claimed(const std::string& bsd)
    {
        return da::DADiskIsClaimed(da::DADiskCreateFromBSDName(nullptr, disks, bsd.c_str()));
    }
    size_t createsSent()
    {
        auto all = harness->requests().all();
        return std::count_if(all.begin(), all.end(), [](const auto& r) { return r.opcode == 0x0D; });
    }
    // Waits up to ten seconds for at least n captures and returns a copy taken under the lock. A
    // timeout is no error here: the list is then shorter than n, and the caller has to check its
    // size.
    std::vector<std::pair<std::string, VorcastTrigger>> capturesAfter(size_t n)
    {
        std::unique_lock l(captureMutex);
        captureSeen.wait_for(l, std::chrono::seconds(10), [&] { return captures.size() >= n; });
        return captures;
    }

    da::DASessionRef disks;
    std::mutex captureMutex;
    std::condition_variable captureSeen;
    std::vector<std::pair<std::string, VorcastTrigger>> captures;
    // Guarded by captureMutex and sticky: one capture on the driver queue keeps it true, whatever
    // queue later ones come on.
    bool onDriverQueue = false;
};

}  // namespace

TEST_F(Creation, TheDiskComesOnceTheRecordsShowTheContainerAndRawOnlyEndsTheClaim)
{
    startWithTool();
    auto created = create(kDorvex, "Fresh");
    ASSERT_TRUE(created) << created.error().localizedDescription();
    ASSERT_TRUE(*created);
    const std::string bsd = **created;
    // Goes the whole way back: from the disk's name to the container's GUID, from the GUID to its
    // record, and there to the name given at creation.
    auto nguid = client->getContainerGUID(bsd);
    ASSERT_TRUE(nguid);
    auto record = client->getNSInfoForContainer(kDorvex, *nguid);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "Fresh");
    EXPECT_TRUE(claimed(bsd));

    // The claim taken by the creation is still held here. Formatting as raw has nothing to write
    // and just gives the disk free, which the checks before and after this call show.
    auto formatted = await(client->formatContainerOnDevice(kDorvex, "Fresh", bsd, "raw"));
    EXPECT_TRUE(formatted);
    EXPECT_FALSE(claimed(bsd));
    EXPECT_FALSE(logged("format.sh"));  // the script never ran

    auto seen = capturesAfter(1);
    // Exactly one, though a creation and a format have both succeeded by now: the format adds no
    // capture of its own.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(std::string(kDorvex), VorcastTrigger::containerCreation));
    EXPECT_FALSE(onDriverQueue);
}

TEST_F(Creation, ACaseSensitiveFormatRunsTheScript)
{
    startWithTool();
    auto created = create(kDorvex, "Cased", "apfsx");
    ASSERT_TRUE(created && *created);
    const std::string bsd = **created;
    std::promise<std::optional<LocalizedError>> done;
    client->formatContainerOnDevice(kDorvex, "Cased", bsd, "apfsx",
                                    [&](std::optional<LocalizedError> e) { done.set_value(e); });
    // The callback form is used here, and the wait on the future runs no event loop. A completion
    // that needed this thread would never arrive, and the wait would end after its sixty seconds.
    auto f = done.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto error = f.get();
    ASSERT_FALSE(error) << error->localizedDescription();
    EXPECT_TRUE(logged("apfsx Cased " + bsd));
    EXPECT_FALSE(claimed(bsd));
}

TEST_F(Creation, ContainerGUIDsOfDisks)
{
    startWithTool();
    EXPECT_EQ(client->getContainerGUID("disk99"), std::nullopt);
    EXPECT_TRUE(logged("failed to get disk"));
    // Both lookups give nullopt, so the log alone tells an unknown disk from one without a
    // container. Without the clearing, the line of disk99 would match the shorter text looked for
    // below.
    log.clear();
    // The host's own disk: no container above it.
    EXPECT_EQ(client->getContainerGUID("disk0"), std::nullopt);
    EXPECT_FALSE(logged("failed to get"));
}

TEST_F(Creation, FailuresSendNothingAndStartNoCapture)
{
    startSim();
    // The failure has to be in place before the client is made, because create opens the devices
    // present at that moment.
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"open", true}});
    client = quiven::DriverClient::create("main", nullptr, true);
    harness->requests().clear();
    auto notAttached = create(kTessuk, "Nowhere");
    ASSERT_FALSE(notAttached);
    EXPECT_TRUE(notAttached.error().is(DriverError::deviceDNE));
    EXPECT_TRUE(logged(std::string("createContainerOnDevice: no attached device with fguid ") + kTessuk));

    auto dorvex = deviceClient(kDorvex);
    // The port map belongs to the driver queue, so the controller id is read there.
    uint16_t cntlid = onQueue([&] { return dorvex->connectedPorts().begin()->first; });
    harness->control({{"op", "port.state"}, {"device", kDorvex}, {"cntlid", cntlid}, {"state", "PS_LINK"}});
    auto noPort = create(kDorvex, "Nowhere");
    ASSERT_FALSE(noPort);
    EXPECT_TRUE(noPort.error().is(DriverError::driverDNE));
    // Checked before the unclaimed case, which does send its command. Zero here covers both the
    // unattached device and the port that is not running.
    EXPECT_EQ(createsSent(), 0u);
    EXPECT_TRUE(client->getHostsForDevice(kTessuk, false, {}).empty());
    // The port runs again, so that the next failure can come from the claim alone.
    harness->control({{"op", "port.state"}, {"device", kDorvex}, {"cntlid", cntlid}, {"state", "PS_QRUN"}});

    // The command succeeds but its disk could not be claimed: no disk to hand back.
    harness->control({{"op", "inject"}, {"type", "da"}, {"operation", "claim"}, {"status", 0xF8DA0002u}});
    auto unclaimed = create(kDorvex, "Unclaimed");
    ASSERT_FALSE(unclaimed);
    EXPECT_TRUE(unclaimed.error().is(DriverError::containerDNE));
    EXPECT_TRUE(logged("createContainerOnDevice: no disk for the new container"));
    settle();
    auto page = client->getNSInfoForDevice(kDorvex);
    ASSERT_TRUE(page);
    // The creation gave an error, yet the container exists on the device and its record is listed.
    // A caller must not take containerDNE to mean that nothing was made.
    bool listed = false;
    for (const auto& [guid, record] : page->nsinfos)
        listed = listed || record.name == "Unclaimed";
    EXPECT_TRUE(listed);

    // The hook could still be called from another thread, so the list is read under its lock. It
    // is empty even though the last creation's command succeeded.
    std::lock_guard l(captureMutex);
    EXPECT_TRUE(captures.empty());
}

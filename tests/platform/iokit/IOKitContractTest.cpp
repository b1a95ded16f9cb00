// The IOKit stand-in as the device client uses it, run once per transport (in process and over
// the daemon's socket) against the default scenario.
#include "platform/iokit/user_client_request.h"
#include "platform/iokit/DriverLink.h"
#include "platform/iokit/IOKit.h"
#include "platform/iokit/RequestMemory.h"
#include "sim/commands/Layouts.h"
#include "sim/model/Guid.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

using namespace platform::iokit;
using platform::dispatch::Queue;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Callbacks write test state through change() and the test waits with until(). Both take the same
// mutex, so a change made between the predicate check and the wait cannot be missed.
struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    // Returns the predicate's last value, evaluated under the lock. A callback that never comes
    // therefore ends as false after ten seconds by default instead of hanging the test.
    template <class F>
    bool until(F pred, std::chrono::seconds limit = 10s)
    {
        std::unique_lock l(m);
        return cv.wait_for(l, limit, pred);
    }
    template <class F>
    void change(F f)
    {
        std::lock_guard l(m);
        f();
        // Notifying while the lock is held means a waiter cannot return, and let its
        // stack-allocated Waiter be destroyed, until this call has finished.
        cv.notify_all();
    }
};

// Shared by the two notification callbacks below through their refcon. Both lists only grow: a
// port that goes away and comes back is a new entry in published, not a replacement.
struct Ports {
    Waiter w;
    Queue queue{"test.iokit"};
    std::vector<json> published;
    std::vector<uint16_t> terminated;
    bool offQueue = false;
};

// Serves both as the registered callback and as the test's first drain. IOKit arms a notification
// only once its iterator has been read until it returns 0, so the loop must not stop early.
void portPublished(void* refcon, io_iterator_t it)
{
    auto* p = static_cast<Ports*>(refcon);
    while (io_object_t s = IOIteratorNext(it)) {
        json props;
        // An absent property becomes JSON null, so it shows up as a failed expectation in the test
        // rather than as an exception inside a callback.
        for (const char* key : {"bdf", "cntlid", "mdts", "state"})
            props[key] = IORegistryEntryCreateCFProperty(s, key).value_or(nullptr);
        // With the parents flag the search climbs from the port through its ancestors, so the
        // property need not sit on the port entry itself.
        props["fguid"] = IORegistryEntrySearchCFProperty(s, kIOServicePlane, "fguid",
                                                         kIORegistryIterateRecursively | kIORegistryIterateParents)
                             .value_or(nullptr);
        p->w.change([&] {
            // Or-ing keeps a single delivery on the wrong queue visible to the end, whatever the
            // later ones do.
            p->offQueue |= !p->queue.isCurrent();
            p->published.push_back(props);
        });
        IOObjectRelease(s);
    }
}

void portTerminated(void* refcon, io_iterator_t it)
{
    auto* p = static_cast<Ports*>(refcon);
    while (io_object_t s = IOIteratorNext(it)) {
        auto cntlid = IORegistryEntryCreateCFProperty(s, "cntlid");
        // A missing cntlid is recorded as 0, which cannot pass for the 1 the test expects.
        p->w.change([&] { p->terminated.push_back(cntlid ? cntlid->get<uint16_t>() : 0); });
        IOObjectRelease(s);
    }
}

// Collects what completed() receives. The count goes up on each call, so a repeated completion can
// be told from a single one, and status starts at 0xFFFF so that it cannot look like success
// before a completion has run.
struct Completions {
    Waiter w;
    Queue queue{"test.completions"};
    int count = 0;
    uint64_t cdw0 = 0, status = 0xFFFF;
    bool offQueue = false;
};

// The args entries are integers carried in pointer-sized slots, not addresses to follow: cdw0
// first, then the command's status. The IOReturn is ignored, so a test judges a command by status
// alone; 0xFFFF there also means that no second argument came.
void completed(void* refcon, IOReturn, void** args, uint32_t n)
{
    auto* c = static_cast<Completions*>(refcon);
    c->w.change([&] {
        c->offQueue |= !c->queue.isCurrent();
        c->count++;
        c->cdw0 = reinterpret_cast<uintptr_t>(args[0]);
        c->status = n > 1 ? reinterpret_cast<uintptr_t>(args[1]) : 0xFFFF;
    });
}

// Builds an Identify command that fills a 4096-byte buffer. In cdw10 the low byte selects the
// structure: 1 is the controller, 2 the active namespace list, 0x12 the controllers attached to
// nsid. Only the buffer's address is stored, so the buffer has to live until the command
// completes.
driver_request identifyRequest(uint16_t cntlid, uint8_t cns, uint32_t nsid, void* buffer)
{
    driver_request r{};
    r.dr_cntlid = cntlid;
    r.dr_sqe.opcode = NVME_OP_IDENTIFY;
    r.dr_sqe.nsid = nsid;
    r.dr_sqe.cdw10 = cns;
    r.dr_data = reinterpret_cast<uint64_t>(buffer);
    r.dr_data_len = 4096;
    return r;
}

// Each test gets its own simulator for the transport in its parameter. A test that opens a user
// client stores it in connect, and TearDown closes it while the simulator still exists.
class IOKitContract : public ::testing::TestWithParam<TransportKind> {
protected:
    void SetUp() override { start(std::nullopt); }
    // Callable again in mid-test to switch scenario. It does not touch connect, so the caller
    // closes that first.
    void start(std::optional<json> scenario)
    {
        // Destroys the old simulator before the new one is created; the assignment alone would
        // have both alive for a while.
        harness.reset();
        harness = sim::Harness::start({GetParam(), scenario});
        dorvex = harness->deviceGuid("quiven-dorvex");
    }
    void TearDown() override
    {
        // Still 0 when a test never opened a client or closed its own and cleared the field, which
        // prevents a second close.
        if (connect)
            IOServiceClose(connect);
        harness.reset();
    }
    // Opens the user client of a device and calls UC_METHOD_OPEN.
    io_connect_t open(const std::string& fguid, mach_port_t main = kIOMainPortDefault)
    {
        io_iterator_t it = 0;
        EXPECT_EQ(IOServiceGetMatchingServices(main, IOServiceMatching("quivenDevice"), &it), kIOReturnSuccess);
        io_connect_t c = 0;
        while (io_object_t s = IOIteratorNext(it)) {
            // The lookup yields an optional, so a service without the property compares unequal
            // and is passed over.
            if (IORegistryEntryCreateCFProperty(s, "fguid") == json(fguid)) {
                EXPECT_EQ(IOServiceOpen(s, mach_task_self(), 0, &c), kIOReturnSuccess);
            }
            IOObjectRelease(s);
        }
        IOObjectRelease(it);
        // If no device matched, c is still 0 and is returned as it is; callers that check it do so
        // with ASSERT_NE.
        if (c) {
            EXPECT_EQ(IOConnectCallScalarMethod(c, 0, nullptr, 0, nullptr, nullptr), kIOReturnSuccess);
        }
        return c;
    }
    // Sends an asynchronous command whose completion calls completed() with done as refcon, by way
    // of the port. The return value says only whether the request was accepted; the command's own
    // outcome arrives later in done, which must still exist by then.
    IOReturn submit(io_connect_t c, IONotificationPortRef port, const driver_request& r, Completions* done)
    {
        uint64_t ref[kOSAsyncRefCount] = {};
        ref[kIOAsyncCalloutFuncIndex] = reinterpret_cast<uint64_t>(&completed);
        ref[kIOAsyncCalloutRefconIndex] = reinterpret_cast<uint64_t>(done);
        return IOConnectCallAsyncStructMethod(c, 4, IONotificationPortGetMachPort(port), ref, kOSAsyncRefCount, &r,
                                              sizeof(r), nullptr, nullptr);
    }

    std::unique_ptr<sim::Harness> harness;
    std::string dorvex;
    io_connect_t connect = 0;
};

TEST_P(IOKitContract, EveryPortIsPublishedWithItsProperties)
{
    Ports ports;
    IONotificationPortRef port = IONotificationPortCreate(kIOMainPortDefault);
    IONotificationPortSetDispatchQueue(port, ports.queue);
    io_iterator_t added = 0, removed = 0;
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOPublishNotification, IOServiceMatching("quivenPort"),
                                               portPublished, &ports, &added), kIOReturnSuccess);
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOTerminatedNotification, IOServiceMatching("quivenPort"),
                                               portTerminated, &ports, &removed), kIOReturnSuccess);
    // Registration hands back iterators that already hold the existing matches, and draining them
    // arms the notifications. Doing it on the port's queue keeps these calls from overlapping with
    // real callbacks and satisfies the isCurrent() check.
    ports.queue.sync([&] {
        portPublished(&ports, added);
        portTerminated(&ports, removed);
    });
    ASSERT_TRUE(ports.w.until([&] { return ports.published.size() == 2; }));
    for (const auto& p : ports.published) {
        EXPECT_TRUE(p["bdf"].is_string() && !p["bdf"].get<std::string>().empty()) << p;
        EXPECT_EQ(p["cntlid"], 1) << p;
        // Agrees with the MDTS of 5 checked in the Identify test: 2^5 pages of 4096 bytes are
        // 131072.
        EXPECT_EQ(p["mdts"], 131072) << p;
        EXPECT_EQ(p["state"], 4) << p;  // PS_QRUN
        EXPECT_TRUE(p["fguid"].is_string()) << p;
    }

    // Unplugging terminates the device's port; plugging it in publishes it again.
    ASSERT_EQ(harness->control({{"op", "unplug"}, {"device", dorvex}})["result"], 0);
    // Waits for the termination before plugging in again, so that the two changes are observed one
    // after the other.
    ASSERT_TRUE(ports.w.until([&] { return ports.terminated.size() == 1; }));
    EXPECT_EQ(ports.terminated[0], 1);
    ASSERT_EQ(harness->control({{"op", "plug"}, {"device", dorvex}})["result"], 0);
    // Two entries from the start plus the one plugged in again, which is therefore at index 2.
    ASSERT_TRUE(ports.w.until([&] { return ports.published.size() == 3; }));
    EXPECT_EQ(ports.published[2]["fguid"], dorvex);
    EXPECT_FALSE(ports.offQueue);
    IOObjectRelease(added);
    IOObjectRelease(removed);
    IONotificationPortDestroy(port);
}

TEST_P(IOKitContract, RegisterBlockIs4096BytesOr80ForOldUserClients)
{
    connect = open(dorvex);
    ASSERT_NE(connect, 0u);
    driver_request r{};
    r.dr_cntlid = 1;
    nvme_regs regs{};
    // In and out: the capacity of regs going in, the number of bytes written coming back.
    size_t size = sizeof(regs);
    ASSERT_EQ(IOConnectCallStructMethod(connect, 3, &r, sizeof(r), &regs, &size), kIOReturnSuccess);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(regs.nvme_reg_vv, 0x00020107u);
    // The smallest page is 2^(12 + MPSMIN), so 0 means 4096 bytes.
    EXPECT_EQ(nvme_cap_mpsmin(regs.nvme_reg_cap), 0u);
    // Major version in the upper 16 bits, minor in the next 8: 0x00010400 is NVMe 1.4.
    EXPECT_EQ(regs.nvme_reg_vs, 0x00010400u);

    // The connection belongs to the simulator that start() is about to destroy. Clearing the field
    // keeps TearDown from closing it again if the test stops before the next open.
    IOServiceClose(connect);
    connect = 0;
    json scenario = sim::loadScenario(sim::scenarioPath());
    // The entry changed here has to be the device that open(dorvex) finds, or the legacy size
    // below would not appear.
    scenario["devices"][0]["userClientVersion"] = 2;
    start(scenario);
    connect = open(dorvex);
    // The earlier call overwrote size with its result, so the capacity is set again.
    size = sizeof(regs);
    ASSERT_EQ(IOConnectCallStructMethod(connect, 3, &r, sizeof(r), &regs, &size), kIOReturnSuccess);
    EXPECT_EQ(size, size_t{NVME_REGS_LEGACY_SIZE});
}

TEST_P(IOKitContract, AsyncIdentifyCompletesOnceOnThePortsQueue)
{
    connect = open(dorvex);
    Completions done;
    IONotificationPortRef port = IONotificationPortCreate(kIOMainPortDefault);
    IONotificationPortSetDispatchQueue(port, done.queue);
    alignas(4096) static uint8_t buffer[4096];
    // The buffer is static and keeps its contents when the test runs for the other transport in
    // the same process; without clearing it, old data could satisfy the comparisons below.
    std::memset(buffer, 0, sizeof(buffer));
    ASSERT_EQ(submit(connect, port, identifyRequest(1, 1, 0, buffer), &done), kIOReturnSuccess);
    // Accepts more than one call so that a duplicate does not turn into a timeout; the check of
    // done.count at the end is what demands exactly one.
    ASSERT_TRUE(done.w.until([&] { return done.count >= 1; }));
    EXPECT_EQ(done.status, 0u);
    EXPECT_FALSE(done.offQueue);
    auto expected = *sim::guidDeviceBytes(dorvex);
    // Bytes 112 to 127 of the Identify Controller data hold the FGUID.
    EXPECT_EQ(std::memcmp(buffer + 112, expected.data(), 16), 0);
    EXPECT_EQ(buffer[77], 5);  // MDTS

    // A second command completes after the first; the first has not been called again.
    Completions second;
    alignas(4096) static uint8_t list[4096];
    // The port stays bound to done.queue, so this handler runs there and not on second.queue;
    // second.offQueue would be true and is not checked. With nsid 0 the list starts at the lowest
    // active namespace.
    ASSERT_EQ(submit(connect, port, identifyRequest(1, 2, 0, list), &second), kIOReturnSuccess);
    ASSERT_TRUE(second.w.until([&] { return second.count == 1; }));
    uint32_t first;
    std::memcpy(&first, list, 4);
    EXPECT_EQ(first, 1u);  // "Projects" is attached to this host
    EXPECT_EQ(done.count, 1);
    IONotificationPortDestroy(port);
}

TEST_P(IOKitContract, NeverAnsweredCompletionDoesNotBlockOthers)
{
    connect = open(dorvex);
    // Opcode 6 is Identify. The test counts on the injection catching only the first of the two
    // commands that follow.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "hang"}, {"opcode", 6}})["result"], 0);
    Completions hung, other;
    IONotificationPortRef port = IONotificationPortCreate(kIOMainPortDefault);
    IONotificationPortSetDispatchQueue(port, other.queue);
    alignas(4096) static uint8_t a[4096], b[4096];
    ASSERT_EQ(submit(connect, port, identifyRequest(1, 1, 0, a), &hung), kIOReturnSuccess);
    ASSERT_EQ(submit(connect, port, identifyRequest(1, 1, 0, b), &other), kIOReturnSuccess);
    ASSERT_TRUE(other.w.until([&] { return other.count == 1; }));
    // The hung request came first on the same queue; it is still waiting.
    other.queue.sync([] {});
    // The empty block just before has gone through the port's queue, so a completion already
    // queued there would have been counted by now.
    EXPECT_EQ(hung.count, 0);

    // A failing completion carries the injected status.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"opcode", 6}, {"status", 0x0e0a}})["result"], 0);
    Completions failed;
    // An injected failure does not make the submission fail: the call still returns success and
    // the error comes with the completion.
    ASSERT_EQ(submit(connect, port, identifyRequest(1, 1, 0, a), &failed), kIOReturnSuccess);
    ASSERT_TRUE(failed.w.until([&] { return failed.count == 1; }));
    EXPECT_EQ(failed.status, 0x0e0au);
    IONotificationPortDestroy(port);
}

TEST_P(IOKitContract, SecondHostSeesItsOwnPortAndTheSameNamespaces)
{
    // Port 2 gives the new host controller ID 2 on this device. It sees namespace 1 only after the
    // attach that follows.
    ASSERT_EQ(harness->control({{"op", "host.add"}, {"hostid", "HOST-TWO"}, {"hostname", "studio"},
                                {"device", dorvex}, {"port", 2}})["result"], 0);
    ASSERT_EQ(harness->control({{"op", "attach"}, {"device", dorvex}, {"nsid", 1}, {"host", "HOST-TWO"}})["result"], 0);
    mach_port_t two = IOMainPortForHost("HOST-TWO", "studio");
    ASSERT_NE(two, 0u);
    // Gathers one property over all services of a class that a host can see. Equal values collapse
    // in the set: the default host's two ports both have cntlid 1, so the result is {1}, which
    // shows that no other ID is visible.
    auto guids = [](mach_port_t main, const char* cls, const char* key) {
        std::set<json> out;
        io_iterator_t it = 0;
        IOServiceGetMatchingServices(main, IOServiceMatching(cls), &it);
        while (io_object_t s = IOIteratorNext(it)) {
            out.insert(IORegistryEntryCreateCFProperty(s, key).value_or(nullptr));
            IOObjectRelease(s);
        }
        IOObjectRelease(it);
        return out;
    };
    EXPECT_EQ(guids(two, "quivenPort", "cntlid"), std::set<json>{2});
    EXPECT_EQ(guids(kIOMainPortDefault, "quivenPort", "cntlid"), std::set<json>{1});
    auto shared = guids(two, "quivenStorageDevice", "guid");
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_TRUE(guids(kIOMainPortDefault, "quivenStorageDevice", "guid").count(*shared.begin()));

    // Through its own controller, the namespace lists both hosts' controllers.
    connect = open(dorvex, two);
    ASSERT_NE(connect, 0u);
    Completions done;
    IONotificationPortRef port = IONotificationPortCreate(two);
    IONotificationPortSetDispatchQueue(port, done.queue);
    alignas(4096) static uint8_t list[4096];
    // Asks through controller 2 which controllers are attached to namespace 1. The reply is a
    // 16-bit count followed by the IDs in ascending order, so two controllers read as 2, 1, 2.
    ASSERT_EQ(submit(connect, port, identifyRequest(2, 0x12, 1, list), &done), kIOReturnSuccess);
    ASSERT_TRUE(done.w.until([&] { return done.count == 1; }));
    uint16_t ids[3];
    std::memcpy(ids, list, sizeof(ids));
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 2);
    // Host one's controller is not reachable from host two.
    EXPECT_EQ(submit(connect, port, identifyRequest(1, 1, 0, list), &done), kIOReturnNoDevice);
    IONotificationPortDestroy(port);
}

TEST_P(IOKitContract, MalformedRequestsGetClearErrorsAndServingGoesOn)
{
    connect = open(dorvex);
    driver_request r{};
    r.dr_cntlid = 1;
    uint8_t out[4096];
    size_t size = sizeof(out);
    // Claims 100 bytes of input where the call takes a whole driver_request.
    EXPECT_EQ(IOConnectCallStructMethod(connect, 3, &r, 100, out, &size), kIOReturnBadArgument);
    size = sizeof(out);
    EXPECT_EQ(IOConnectCallStructMethod(connect, 42, &r, sizeof(r), out, &size), kIOReturnUnsupported);

    // A request whose data length is beyond the bytes that came with it.
    auto link = linkForMainPort(kIOMainPortDefault);
    ASSERT_TRUE(link);
    // The low two bits of an NVMe opcode give the transfer direction; 0x09 ends in 01, host to
    // controller, so the request has to bring its data along.
    r.dr_sqe.opcode = 0x09;  // to the device
    r.dr_data = 0x1000;
    r.dr_data_len = 4096;
    // Fills in the header by hand and sends it over the link directly, so that the 4096 bytes
    // promised in the request can disagree with the 16 that are sent. The address 0x1000 stands
    // for no real buffer.
    wire::CallHeader h{};
    h.selector = 4;
    h.kind = static_cast<uint8_t>(wire::CallKind::AsyncStruct);
    h.inputSize = sizeof(r);
    h.dataSize = 16;
    std::vector<uint8_t> sixteen(16);
    // The connection id of the open user client is the first one the daemon gave out.
    h.connection = 1;
    // The refusal is expected as the return value, so the completion handler has nothing to do.
    EXPECT_EQ(link->callAsync(h, {reinterpret_cast<const uint8_t*>(&r), sizeof(r)}, sixteen, [](auto&) {}),
              kIOReturnBadArgument);

    // Still serving: the register read works.
    driver_request ok{};
    ok.dr_cntlid = 1;
    size = sizeof(out);
    EXPECT_EQ(IOConnectCallStructMethod(connect, 3, &ok, sizeof(ok), out, &size), kIOReturnSuccess);
}

TEST_P(IOKitContract, InterestMessagesCarryTheDevicesEvents)
{
    struct Events {
        Waiter w;
        std::vector<std::pair<uint32_t, uint64_t>> seen;
    } events;
    Queue queue("test.interest");
    IONotificationPortRef port = IONotificationPortCreate(kIOMainPortDefault);
    IONotificationPortSetDispatchQueue(port, queue);
    io_service_t svc = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("quivenPort"));
    ASSERT_NE(svc, 0u);
    io_object_t note = 0;
    auto cb = [](void* refcon, io_service_t, uint32_t type, void* arg) {
        auto* e = static_cast<Events*>(refcon);
        // The argument is a packed number passed in the pointer itself and must not be
        // dereferenced.
        e->w.change([&] { e->seen.emplace_back(type, reinterpret_cast<uintptr_t>(arg)); });
    };
    ASSERT_EQ(IOServiceAddInterestNotification(port, svc, kIOGeneralInterest, cb, &events, &note), kIOReturnSuccess);
    // Either device's port may have been returned above, so the device to inject into is read from
    // the port being watched.
    std::string fguid = IORegistryEntrySearchCFProperty(svc, kIOServicePlane, "fguid",
                                                        kIORegistryIterateRecursively | kIORegistryIterateParents)
                            ->get<std::string>();
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "event"}, {"device", fguid}, {"code", 0x703}, {"lid", 0xCE}})["result"], 0);
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "refresh"}, {"device", fguid}})["result"], 0);
    ASSERT_TRUE(events.w.until([&] { return events.seen.size() == 2; }));
    EXPECT_EQ(events.seen[0].first, 0xE3FF8000u);
    // The event's fields packed for the message: from code 0x703 the 7 goes to bits 0-7 and the 3
    // to bits 8-15, and the log page 0xCE goes to bits 16-23, giving 0xCE0307.
    EXPECT_EQ(events.seen[0].second, 7u | 0x03u << 8 | 0xCEu << 16);
    EXPECT_EQ(events.seen[1].first, 0xE3FF8001u);
    IOObjectRelease(note);
    IOObjectRelease(svc);
    IONotificationPortDestroy(port);
}

// Completion handlers that call the driver again, synchronously and asynchronously, on several
// ports at once: none of them may wait on a reading thread that is busy running a handler.
TEST_P(IOKitContract, CompletionHandlersMayCallTheDriverAgain)
{
    connect = open(dorvex);
    // One independent run of commands with its own port, queue and buffer. Only one command per
    // chain is in flight at a time, so the buffer can be reused.
    struct Chain {
        io_connect_t connect = 0;
        Queue queue{"test.chain"};
        IONotificationPortRef port = nullptr;
        alignas(4096) uint8_t buffer[4096] = {};
        Waiter w;
        int done = 0;
        // A failed step adds 1 and a refused submission adds 1000. At most 30 steps run, so the
        // total tells the two apart.
        int failures = 0;
        bool offQueue = false;
    };
    constexpr int kLength = 30;
    // The step and the submission call each other. Static function pointers break that circle, and
    // lambdas can use them without a capture, which they need to convert to a plain callback.
    static void (*next)(Chain*) = nullptr;
    auto step = [](void* refcon, IOReturn result, void**, uint32_t) {
        auto* c = static_cast<Chain*>(refcon);
        driver_request regs{};
        regs.dr_cntlid = 1;
        uint8_t out[4096];
        size_t size = sizeof(out);
        // The synchronous call is made from inside the completion handler, on the chain's queue,
        // which is the situation under test.
        bool ok = result == kIOReturnSuccess &&
                  IOConnectCallStructMethod(c->connect, 3, &regs, sizeof(regs), out, &size) == kIOReturnSuccess;
        bool more = false;
        // Only the decision to go on is made under the lock. Calling next() in here could
        // deadlock, since its error path takes the same non-recursive mutex.
        c->w.change([&] {
            c->offQueue |= !c->queue.isCurrent();
            c->failures += ok ? 0 : 1;
            // Completions 1 to 29 submit another command and the 30th does not, so a chain is
            // exactly 30 commands long.
            more = ++c->done < kLength;
        });
        if (more)
            next(c);
    };
    static IOAsyncCallback stepFn = step;
    next = [](Chain* c) {
        uint64_t ref[kOSAsyncRefCount] = {};
        ref[kIOAsyncCalloutFuncIndex] = reinterpret_cast<uint64_t>(stepFn);
        ref[kIOAsyncCalloutRefconIndex] = reinterpret_cast<uint64_t>(c);
        auto r = identifyRequest(1, 1, 0, c->buffer);
        // A refused submission brings no completion, so the chain would stop without a sign;
        // recording it here ends the wait in the test.
        if (IOConnectCallAsyncStructMethod(c->connect, 4, IONotificationPortGetMachPort(c->port), ref,
                                           kOSAsyncRefCount, &r, sizeof(r), nullptr, nullptr) != kIOReturnSuccess)
            c->w.change([&] { c->failures += 1000; });
    };
    std::vector<std::unique_ptr<Chain>> chains;
    for (int i = 0; i < 6; ++i) {
        auto c = std::make_unique<Chain>();
        c->connect = connect;
        c->port = IONotificationPortCreate(kIOMainPortDefault);
        IONotificationPortSetDispatchQueue(c->port, c->queue);
        chains.push_back(std::move(c));
    }
    // Queued without waiting, so that all six chains can run at the same time.
    for (auto& c : chains)
        c->queue.async([p = c.get()] { next(p); });
    for (auto& c : chains) {
        ASSERT_TRUE(c->w.until([&] { return c->done == kLength || c->failures > 0; }));
        EXPECT_EQ(c->failures, 0);
        EXPECT_FALSE(c->offQueue);
    }
    for (auto& c : chains) {
        // The count reaches its goal while the last handler is still running. The empty block
        // waits for that handler to return before its port and chain go away.
        c->queue.sync([] {});
        IONotificationPortDestroy(c->port);
    }
}

// Completions of one port reach its queue in the order the device sent them.
TEST_P(IOKitContract, CompletionsOfOnePortKeepTheirOrder)
{
    connect = open(dorvex);
    struct Seen {
        Waiter w;
        std::vector<int> order;
    } seen;
    // Each request has its own refcon, which is how the shared callback knows which one completed.
    struct Item {
        Seen* seen;
        int index;
    } items[20];
    Queue queue("test.order");
    IONotificationPortRef port = IONotificationPortCreate(kIOMainPortDefault);
    IONotificationPortSetDispatchQueue(port, queue);
    auto cb = [](void* refcon, IOReturn, void**, uint32_t) {
        auto* item = static_cast<Item*>(refcon);
        item->seen->w.change([&] { item->seen->order.push_back(item->index); });
    };
    // All twenty requests may be outstanding together, so each needs its own page to be written
    // to.
    alignas(4096) static uint8_t buffers[20][4096];
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) {
        items[i] = {&seen, i};
        expected.push_back(i);
        uint64_t ref[kOSAsyncRefCount] = {};
        ref[kIOAsyncCalloutFuncIndex] = reinterpret_cast<uint64_t>(static_cast<IOAsyncCallback>(cb));
        ref[kIOAsyncCalloutRefconIndex] = reinterpret_cast<uint64_t>(&items[i]);
        // Odd indexes ask for the controller and even ones for the namespace list, so the order
        // has to hold across different kinds of command.
        auto r = identifyRequest(1, i % 2 ? 1 : 2, 0, buffers[i]);
        ASSERT_EQ(IOConnectCallAsyncStructMethod(connect, 4, IONotificationPortGetMachPort(port), ref, kOSAsyncRefCount,
                                                 &r, sizeof(r), nullptr, nullptr),
                  kIOReturnSuccess);
    }
    ASSERT_TRUE(seen.w.until([&] { return seen.order.size() == 20; }));
    EXPECT_EQ(seen.order, expected);
    // Lets the handler that added the last entry return before the port is destroyed and the local
    // state it uses goes out of scope.
    queue.sync([] {});
    IONotificationPortDestroy(port);
}

// Only a simulator made for tests keeps what requests carried (documents carry passwords).
TEST_P(IOKitContract, RequestsAreRecordedOnlyWhenAskedFor)
{
    for (bool record : {true, false}) {
        // In the first pass nothing is open yet; in the second this closes the first pass's client
        // before its simulator is destroyed.
        if (connect)
            IOServiceClose(connect);
        connect = 0;
        harness.reset();
        // Built here and not through start(), which has no way to pass the record flag. The GUID
        // found in SetUp is reused, so it has to be the same in each run of the default scenario.
        harness = sim::Harness::start({GetParam(), std::nullopt, record});
        connect = open(dorvex);
        driver_request r{};
        r.dr_cntlid = 1;
        nvme_regs regs;
        size_t size = sizeof(regs);
        ASSERT_EQ(IOConnectCallStructMethod(connect, 3, &r, sizeof(r), &regs, &size), kIOReturnSuccess);
        // The open and the register read have both sent requests by now, so a recording simulator
        // cannot have an empty list.
        EXPECT_EQ(harness->requests().all().empty(), !record);
    }
}

// Runs every test above once per transport, with the transport's name in place of an index at the
// end of the test name.
INSTANTIATE_TEST_SUITE_P(Transports, IOKitContract, ::testing::Values(TransportKind::InProcess, TransportKind::Socket),
                         [](const auto& info) { return info.param == TransportKind::Socket ? "Socket" : "InProcess"; });

}  // namespace

// The command pipeline's cost per command against the stand-in's own round trip, in one run:
// the same import request (selector 6) sent raw through the IOKit stand-in and sent as a whole
// command (queue, record, notification port, DiskArbitration session, stage loop, release and
// callback). Goal: at most 1.2.
#include "driver/DriverInterface.h"
#include "driver/driver_op.h"
#include "platform/iokit/IOKit.h"
#include "sim/commands/Layouts.h"
#include "sim/server/Harness.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

using namespace platform::iokit;

namespace {

constexpr uint32_t kNsid = 1;  // attached to this host in the default scenario, no password
std::unique_ptr<sim::Harness> harness;
io_connect_t connection = 0;
IONotificationPortRef port = nullptr;
platform::dispatch::Queue queue("bench.completions");

struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void signal()
    {
        {
            std::lock_guard l(m);
            done = true;
        }
        cv.notify_one();
    }
    void wait()
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return done; });
        done = false;
    }
};

void completed(void* refcon, IOReturn, void**, uint32_t) { static_cast<Done*>(refcon)->signal(); }
void commandDone(void* ctx, uint32_t, uint16_t) { static_cast<Done*>(ctx)->signal(); }

void setUp()
{
    ::setenv("QUIVEN_LOG_DIR", "/tmp/quiven-bench-log", 0);
    harness = sim::Harness::start({TransportKind::Socket, std::nullopt});
    io_service_t dev = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("quivenDevice"));
    IOServiceOpen(dev, mach_task_self(), 0, &connection);
    IOObjectRelease(dev);
    IOConnectCallScalarMethod(connection, 0, nullptr, 0, nullptr, nullptr);
    port = IONotificationPortCreate(kIOMainPortDefault);
    IONotificationPortSetDispatchQueue(port, queue);
}

void BM_RawImport(benchmark::State& state)
{
    sim::nvme::Request r{};
    r.cntlid = 1;
    r.sqe.nsid = kNsid;
    Done d;
    uint64_t ref[kOSAsyncRefCount] = {};
    ref[kIOAsyncCalloutFuncIndex] = reinterpret_cast<uint64_t>(&completed);
    ref[kIOAsyncCalloutRefconIndex] = reinterpret_cast<uint64_t>(&d);
    for (auto _ : state) {
        IOConnectCallAsyncStructMethod(connection, 6, IONotificationPortGetMachPort(port), ref, kOSAsyncRefCount, &r,
                                       sizeof(r), nullptr, nullptr);
        d.wait();
    }
}

void BM_ImportCommand(benchmark::State& state)
{
    Done d;
    for (auto _ : state) {
        driver_cmd_import_container(connection, 1, kNsid, commandDone, &d);
        d.wait();
    }
}

// The frame alone: a command whose only stage is driver_done.
void BM_EmptyCommand(benchmark::State& state)
{
    Done d;
    for (auto _ : state) {
        driver_cmd_start({0, connection}, {0, 1}, driver_bit(DRIVER_DONE), commandDone, &d, nullptr, nullptr);
        d.wait();
    }
}

BENCHMARK(BM_RawImport)->UseRealTime();
BENCHMARK(BM_EmptyCommand)->UseRealTime();
BENCHMARK(BM_ImportCommand)->UseRealTime();


}  // namespace

int main(int argc, char** argv)
{
    auto args = bench::argumentsWithDefaults(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    setUp();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("import command / raw import request:", "BM_ImportCommand", "BM_RawImport", 1.2);
    IONotificationPortDestroy(port);
    IOServiceClose(connection);
    harness.reset();
    benchmark::Shutdown();
    return 0;
}

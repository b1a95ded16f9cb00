// The stand-in's overhead against a raw socket round trip to the daemon, measured in one run:
// a synchronous register read (selector 3) and an asynchronous Identify (selector 4) through the
// IOKit stand-in, each divided by the raw Ping/Pong round trip. Goal: at most 1.5.
#include "platform/iokit/DriverLink.h"
#include "platform/iokit/IOKit.h"
#include "sim/commands/Layouts.h"
#include "sim/server/Harness.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

using namespace platform::iokit;

namespace {

std::unique_ptr<sim::Harness> harness;
io_connect_t connection = 0;
IONotificationPortRef port = nullptr;
platform::dispatch::Queue queue("bench.completions");

struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

void completed(void* refcon, IOReturn, void**, uint32_t)
{
    auto* d = static_cast<Done*>(refcon);
    {
        std::lock_guard l(d->m);
        d->done = true;
    }
    d->cv.notify_one();
}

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

void BM_RawRoundTrip(benchmark::State& state)
{
    auto link = linkForMainPort(kIOMainPortDefault);
    std::vector<uint8_t> payload(192);
    for (auto _ : state)
        benchmark::DoNotOptimize(link->ping(payload));
}

void BM_RegisterRead(benchmark::State& state)
{
    sim::nvme::Request r{};
    r.cntlid = 1;
    static sim::nvme::Regs regs;
    for (auto _ : state) {
        size_t size = sizeof(regs);
        benchmark::DoNotOptimize(IOConnectCallStructMethod(connection, 3, &r, sizeof(r), &regs, &size));
    }
}

void BM_AsyncIdentify(benchmark::State& state)
{
    alignas(4096) static uint8_t buffer[4096];
    sim::nvme::Request r{};
    r.cntlid = 1;
    r.sqe.opcode = sim::nvme::kOpIdentify;
    r.sqe.cdw10 = 1;
    r.dataAddress = reinterpret_cast<uint64_t>(buffer);
    r.dataLength = sizeof(buffer);
    Done d;
    uint64_t ref[kOSAsyncRefCount] = {};
    ref[kIOAsyncCalloutFuncIndex] = reinterpret_cast<uint64_t>(&completed);
    ref[kIOAsyncCalloutRefconIndex] = reinterpret_cast<uint64_t>(&d);
    for (auto _ : state) {
        d.done = false;
        IOConnectCallAsyncStructMethod(connection, 4, IONotificationPortGetMachPort(port), ref, kOSAsyncRefCount, &r,
                                       sizeof(r), nullptr, nullptr);
        std::unique_lock l(d.m);
        d.cv.wait(l, [&] { return d.done; });
    }
}

BENCHMARK(BM_RawRoundTrip)->UseRealTime();
BENCHMARK(BM_RegisterRead)->UseRealTime();
BENCHMARK(BM_AsyncIdentify)->UseRealTime();


}  // namespace

int main(int argc, char** argv)
{
    auto args = bench::argumentsWithDefaults(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    setUp();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("register read / raw round trip:", "BM_RegisterRead", "BM_RawRoundTrip", 1.5);
    reporter.printRatio("async identify / raw round trip:", "BM_AsyncIdentify", "BM_RawRoundTrip", 1.5);
    IONotificationPortDestroy(port);
    IOServiceClose(connection);
    harness.reset();
    benchmark::Shutdown();
    return 0;
}

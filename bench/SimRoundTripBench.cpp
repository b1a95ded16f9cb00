// The stand-in's overhead against a raw socket round trip to the daemon, measured in one run:
// a synchronous register read (selector 3) and an asynchronous Identify (selector 4) through the
// IOKit stand-in, each divided by the raw Ping/Pong round trip. Goal: at most 1.5.
#include "platform/iokit/user_client_request.h"
#include "platform/iokit/DriverLink.h"
#include "platform/iokit/IOKit.h"
#include "sim/commands/Layouts.h"

#include "RatioReporter.h"
#include "StandIn.h"

#include <benchmark/benchmark.h>

using namespace platform::iokit;

namespace {

bench::StandIn standIn;

void BM_RawRoundTrip(benchmark::State& state)
{
    auto link = linkForMainPort(kIOMainPortDefault);
    std::vector<uint8_t> payload(192);
    for (auto _ : state)
        benchmark::DoNotOptimize(link->ping(payload));
}

void BM_RegisterRead(benchmark::State& state)
{
    driver_request r{};
    r.dr_cntlid = 1;
    static nvme_regs regs;
    for (auto _ : state) {
        size_t size = sizeof(regs);
        benchmark::DoNotOptimize(IOConnectCallStructMethod(standIn.connection(), 3, &r, sizeof(r), &regs, &size));
    }
}

void BM_AsyncIdentify(benchmark::State& state)
{
    alignas(4096) static uint8_t buffer[4096];
    driver_request r{};
    r.dr_cntlid = 1;
    r.dr_sqe.opcode = NVME_OP_IDENTIFY;
    r.dr_sqe.cdw10 = 1;
    r.dr_data = reinterpret_cast<uint64_t>(buffer);
    r.dr_data_len = sizeof(buffer);
    bench::Done d;
    for (auto _ : state) {
        standIn.submit(4, r, d);
        d.wait();
    }
}

BENCHMARK(BM_RawRoundTrip)->UseRealTime();
BENCHMARK(BM_RegisterRead)->UseRealTime();
BENCHMARK(BM_AsyncIdentify)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
                               {{"register read / raw round trip:", "BM_RegisterRead", "BM_RawRoundTrip", 1.5},
                                 {"async identify / raw round trip:", "BM_AsyncIdentify", "BM_RawRoundTrip", 1.5}},
                               standIn);
}

// The command pipeline's cost per command against the stand-in's own round trip, in one run:
// the same import request (selector 6) sent raw through the IOKit stand-in and sent as a whole
// command (queue, record, notification port, DiskArbitration session, stage loop, release and
// callback). Goal: at most 1.2.
#include "driver/DriverInterface.h"
#include "driver/driver_op.h"

#include "RatioReporter.h"
#include "StandIn.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t kNsid = 1;  // attached to this host in the default scenario, no password
bench::StandIn standIn;

void commandDone(void* ctx, uint32_t, uint16_t) { static_cast<bench::Done*>(ctx)->signal(); }

void BM_RawImport(benchmark::State& state)
{
    driver_request r{};
    r.dr_cntlid = 1;
    r.dr_sqe.nsid = kNsid;
    bench::Done d;
    for (auto _ : state) {
        standIn.submit(6, r, d);
        d.wait();
    }
}

void BM_ImportCommand(benchmark::State& state)
{
    bench::Done d;
    for (auto _ : state) {
        driver_cmd_import_container(standIn.connection(), 1, kNsid, commandDone, &d);
        d.wait();
    }
}

// The frame alone: a command whose only stage is driver_done.
void BM_EmptyCommand(benchmark::State& state)
{
    bench::Done d;
    for (auto _ : state) {
        driver_cmd_start({0, standIn.connection()}, {0, 1}, driver_bit(DRIVER_DONE), commandDone, &d, nullptr, nullptr);
        d.wait();
    }
}

BENCHMARK(BM_RawImport)->UseRealTime();
BENCHMARK(BM_EmptyCommand)->UseRealTime();
BENCHMARK(BM_ImportCommand)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
                               {{"import command / raw import request:", "BM_ImportCommand", "BM_RawImport", 1.2}},
                               standIn);
}

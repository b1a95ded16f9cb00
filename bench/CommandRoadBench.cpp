// The command road's cost for one command against the library call alone, in one run: the same
// formats read (Identify) started on the driver client's queue, once as the bare library call
// with its own buffer and callback, once along the road (request context and its buffer, the
// completion function's decoding, the hop back onto the queue and the caller's completion).
// Goal: at most 1.2.
#include "device/CommandRoad.h"
#include "device/DeviceClient.h"
#include "device/FormatsData.h"
#include "driver/DriverInterface.h"

#include "DeviceRoad.h"
#include "RatioReporter.h"
#include "StandIn.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr uint32_t kAllNamespaces = 0xFFFFFFFF;

bench::DeviceRoad road;

void librarySignal(void* ctx, uint32_t, uint16_t) { static_cast<bench::Done*>(ctx)->signal(); }

void BM_IdentifyCall(benchmark::State& state)
{
    bench::Done done;
    void* buffer = std::aligned_alloc(4096, 4096);
    for (auto _ : state) {
        road.driver->notificationQueue().async([&] {
            driver_identify(road.client->connectHandle(), road.cntlid, kAllNamespaces, buffer, 4096, librarySignal, &done);
        });
        done.wait();
    }
    std::free(buffer);
}

void BM_IdentifyRoad(benchmark::State& state)
{
    bench::Done done;
    auto completion = [&done](std::vector<nvme_identify_lbaf>, std::optional<quiven::LocalizedError>) { done.signal(); };
    auto make = [](std::shared_ptr<quiven::DeviceClient> self, quiven::FormatsData::Completion c) {
        return std::make_shared<quiven::FormatsData>(std::move(self), std::move(c));
    };
    auto call = [](const quiven::DriverPort& port, quiven::FormatsData& data, void* value) {
        driver_identify(road.client->connectHandle(), port.cntlid(), kAllNamespaces, data.formatsOutput, 4096,
                        quiven::formatsDone, value);
    };
    for (auto _ : state) {
        road.driver->notificationQueue().async(
            [&] { quiven::CommandRoad::run<quiven::FormatsData>(*road.client, completion, make, call); });
        done.wait();
    }
}

BENCHMARK(BM_IdentifyCall)->UseRealTime();
BENCHMARK(BM_IdentifyRoad)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
                               {{"formats read along the road / library call:", "BM_IdentifyRoad", "BM_IdentifyCall", 1.2}},
                               road);
}

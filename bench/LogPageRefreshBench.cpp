// One page refresh (read into a fresh buffer, decode, store) against the library's read of the
// same page into a fresh 1 MiB buffer, in one run. Goal: at most 1.5.
#include "device/DeviceClient.h"
#include "driver/DriverInterface.h"

#include "DeviceRoad.h"
#include "RatioReporter.h"
#include "StandIn.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kFWInfo = 0xC2;
// 1 MiB is 256 times 4096, so the size is a multiple of the alignment, as std::aligned_alloc
// requires.
constexpr size_t kPageBuffer = 1048576;

bench::DeviceRoad road;

void librarySignal(void* ctx, uint32_t, uint16_t) { static_cast<bench::Done*>(ctx)->signal(); }

void BM_LogPageCall(benchmark::State& state)
{
    bench::Done done;
    for (auto _ : state) {
        void* buffer = std::aligned_alloc(4096, kPageBuffer);
        // Writing every byte makes the system back the buffer's pages here, inside the timed loop.
        std::memset(buffer, 0, kPageBuffer);
        // Starts on the notification queue like the refresh below, so both times include the same
        // handover.
        road.driver->notificationQueue().async([&] {
            auto port = *road.client->runningPort();
            driver_cmd_get_log_page({road.client->userClientVersion(), road.client->connectHandle()},
                                    {port.mdts(), port.cntlid()}, kFWInfo, 0, librarySignal, {buffer, kPageBuffer},
                                    &done);
        });
        // The read fills the buffer until the signal, so freeing it must wait for that.
        done.wait();
        std::free(buffer);
    }
}

void BM_LogPageRefresh(benchmark::State& state)
{
    bench::Done done;
    for (auto _ : state) {
        // This only queues the request; waiting for the completion makes the time cover the whole
        // refresh.
        road.driver->notificationQueue().async(
            [&] { road.client->refreshFWInfo([&done](std::optional<quiven::LocalizedError>) { done.signal(); }); });
        done.wait();
    }
}

BENCHMARK(BM_LogPageCall)->UseRealTime();
BENCHMARK(BM_LogPageRefresh)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Refresh time over library read time: 140 us against 100 us gives 1.4, within 1.5.
    return bench::runWithRatios(argc, argv,
                               {{"fwinfo refresh / library page read:", "BM_LogPageRefresh", "BM_LogPageCall", 1.5}},
                               road);
}

// The Devices menu's rebuild for the default scenario's two devices (the records read from the
// driver client and every item decided) against as many empty synchronous hops onto the driver
// client's queue as the rebuild's getters make (goal: at most 2, the menu's own work on top of
// its hops).
#include "driverclient/DriverClient.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "ui/shell/DeviceMenuModel.h"

#include "ClientRoad.h"
#include "RatioReporter.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace {

// The getters of one rebuild: the device list, then twelve per device.
constexpr size_t kHopsPerDevice = 12;

struct Road : bench::ClientRoad {
    void start()
    {
        ClientRoad::start();
        pass();
    }
};

Road road;

void BM_EmptyHops(benchmark::State& state)
{
    const size_t hops = 1 + kHopsPerDevice * road.client->connectedDevices().size();
    auto queue = road.client->notificationQueue();
    for (auto _ : state)
        for (size_t i = 0; i < hops; ++i)
            queue.sync([] {});
}

void BM_RebuildDevicesMenu(benchmark::State& state)
{
    size_t rows = 0;
    for (auto _ : state) {
        const auto built = quiven::shell::DeviceMenuModel::devicesMenu(
            quiven::shell::DeviceMenuModel::read(road.client), false, false, false);
        rows = built.size();
        benchmark::DoNotOptimize(built);
    }
    if (rows != 3)
        state.SkipWithError("not both devices with the separator between them");
}

BENCHMARK(BM_EmptyHops)->UseRealTime();
BENCHMARK(BM_RebuildDevicesMenu)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    return bench::runWithRatios(argc, argv,
                                {{"devices menu rebuild / empty hops:", "BM_RebuildDevicesMenu", "BM_EmptyHops", 2.0}},
                                road);
}

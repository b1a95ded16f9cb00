// The Devices menu's rebuild for the default scenario's two devices (the records read from the
// driver client and every item decided) against as many empty synchronous hops onto the driver
// client's queue as the rebuild's getters make (goal: at most 2, the menu's own work on top of
// its hops).
#include "driverclient/DriverClient.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"
#include "ui/shell/DeviceMenuModel.h"

#include "RatioReporter.h"
#include "StandIn.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// The getters of one rebuild: the device list, then twelve per device.
constexpr size_t kHopsPerDevice = 12;

struct Road {
    std::unique_ptr<sim::Harness> harness;
    std::shared_ptr<quiven::DriverClient> client;

    void start()
    {
        ::setenv("QUIVEN_LOG_DIR", "/tmp/quiven-bench-log", 0);
        platform::defaults::Defaults::setDirectory("/tmp/quiven-bench-defaults");
        harness = sim::Harness::start({platform::iokit::TransportKind::Socket, sim::loadScenario(sim::scenarioPath())});
        // Without notifications: only the benchmark's own reads reach the device.
        client = quiven::DriverClient::create("bench", nullptr, false);
        bench::Done done;
        client->refresh(std::nullopt, true, false, [&done](std::optional<quiven::LocalizedError>) { done.signal(); });
        done.wait();
    }
    void stop()
    {
        auto queue = client->notificationQueue();
        client.reset();
        queue.sync([] {});
        harness.reset();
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

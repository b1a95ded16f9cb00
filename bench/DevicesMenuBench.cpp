// The Devices menu's rebuild for the default scenario's two devices (the records read from the
// driver client and every item decided) against the same getter calls made directly, which is
// the least an opening of the menu costs before any item is decided (goal: at most 2, the menu's
// own work on top of its reads).
#include "deviceaccount/registration/DriverClientRegistrationService.h"
#include "driverclient/DriverClient.h"
#include "foundation/preferences/Preferences.h"
#include "logpages/LogBLEInfo.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogProject.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "ui/shell/DeviceMenuModel.h"

#include "ClientRoad.h"
#include "RatioReporter.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace {

struct Road : bench::ClientRoad {
    void start()
    {
        ClientRoad::start();
        pass();
    }
};

Road road;

// The getters of one rebuild, in its order, their answers dropped.
void BM_GetterCalls(benchmark::State& state)
{
    const quiven::DriverClient& c = *road.client;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quiven::Preferences::quivenHideFaultsForDevices().wrappedValue());
        for (const std::string& fguid : c.connectedDevices()) {
            benchmark::DoNotOptimize(c.getDeviceTypeForDevice(fguid));
            benchmark::DoNotOptimize(c.getHWConfForDevice(fguid));
            benchmark::DoNotOptimize(c.getFWInfoForDevice(fguid));
            benchmark::DoNotOptimize(c.getDeviceDFUState(fguid));
            benchmark::DoNotOptimize(c.getFaultsForDevice(fguid));
            benchmark::DoNotOptimize(c.getDeviceVendorVersion(fguid));
            benchmark::DoNotOptimize(c.isDevicePasskeyProtected(fguid));
            benchmark::DoNotOptimize(c.isDevicePasswordProtected(fguid));
            benchmark::DoNotOptimize(c.getProjectLogForDevice(fguid));
            benchmark::DoNotOptimize(c.deviceNeedsSetup(fguid));
            benchmark::DoNotOptimize(quiven::DriverClientRegistrationService::getRegistrationStatusForDevice(c.handle(), fguid));
            benchmark::DoNotOptimize(c.getBLEInfoForDevice(fguid));
        }
    }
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

BENCHMARK(BM_GetterCalls)->UseRealTime();
BENCHMARK(BM_RebuildDevicesMenu)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    return bench::runWithRatios(argc, argv,
                                {{"devices menu rebuild / getter calls:", "BM_RebuildDevicesMenu", "BM_GetterCalls", 2.0}},
                                road);
}

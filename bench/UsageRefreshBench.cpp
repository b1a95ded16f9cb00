// The Usage tab's rebuild of its device records and its refresh, for two devices of 32
// containers each shown together, against the driver-client getter calls those records are made
// of, made directly (goal: at most 1.5, the view's own work on top of its getters).
#include "BenchFolders.h"
#include "shell/Container.h"
#include "driverclient/DriverClient.h"
#include "foundation/host/KextBundleVersions.h"
#include "foundation/preferences/Preferences.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogNSInfo.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"
#include "ui/kit/DarkPalette.h"
#include "ui/usage/UsageController.h"

#include "RatioReporter.h"
#include "StandIn.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <sys/stat.h>

namespace {

struct Road {
    std::unique_ptr<sim::Harness> harness;
    std::shared_ptr<quiven::DriverClient> client;
    std::shared_ptr<quiven::Container> registry;
    std::unique_ptr<quiven::UsageController> view;

    void start()
    {
        ::setenv("QUIVEN_LOG_DIR", quiven::bench::logFolder().c_str(), 0);
        platform::defaults::Defaults::setDirectory(quiven::bench::defaultsFolder());
        auto scenario = sim::loadScenario(sim::scenarioPath());
        for (size_t d = 0; d < 2; ++d) {
            auto& list = scenario["devices"][d]["namespaces"];
            list = nlohmann::json::array();
            for (int n = 0; n < 32; ++n)
                list.push_back({{"name", fmt::format("C{:02}", n)}, {"size", 1'000'000'000ull * uint64_t(n + 1)}, {"lbaf", 0},
                                {"pwd", 0}, {"attached", n % 2 ? nlohmann::json::array({"self"}) : nlohmann::json::array()}});
        }
        harness = sim::Harness::start({platform::iokit::TransportKind::Socket, scenario});
        waitForSettledDriverBundle();
        // Without notifications: only the benchmark's own reads reach the device.
        client = quiven::DriverClient::create("bench", nullptr, false);
        bench::Done done;
        client->refresh(std::nullopt, true, false, [&done](std::optional<quiven::LocalizedError>) { done.signal(); });
        done.wait();
        quiven::Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
        registry = std::make_shared<quiven::Container>();
        registry->registerFactory<quiven::DriverClient>([c = client](quiven::Container&) { return c; });
        view = std::make_unique<quiven::UsageController>();
        view->inject(registry);
        view->resize(960, 620);
    }
    // The stand-in writes the driver's Info.plist as it starts, where the application finds one
    // installed long before. A read of a file changed within the last seconds is never kept
    // (kextBundleVersions), so every refresh would read it again: the measurement starts once
    // the file has settled, as it has in use.
    static void waitForSettledDriverBundle()
    {
        const std::string path = quiven::kextInfoPlistPath();
        for (int i = 0; i < 100; ++i) {
            struct stat file {};
            if (::stat(path.c_str(), &file) != 0)
                return;
            const time_t changed = std::max(file.st_mtim.tv_sec, file.st_ctim.tv_sec);
            if (changed + 3 < ::time(nullptr))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        quiven::kextBundleVersions();  // kept from here on
    }

    void stop()
    {
        view.reset();
        registry.reset();
        auto queue = client->notificationQueue();
        client.reset();
        queue.sync([] {});
        harness.reset();
    }
};

Road road;

// What the records are read from, in the builders' order.
void BM_GetterCalls(benchmark::State& state)
{
    const quiven::DriverClient& c = *road.client;
    for (auto _ : state) {
        for (const std::string& fguid : c.connectedDevices()) {
            benchmark::DoNotOptimize(c.getFWInfoForDevice(fguid));
            benchmark::DoNotOptimize(c.getNSInfoForDevice(fguid));
            benchmark::DoNotOptimize(c.getSpaceInfoForDevice(fguid));
            benchmark::DoNotOptimize(c.getHWConfForDevice(fguid));
            benchmark::DoNotOptimize(c.getFaultsForDevice(fguid));
            benchmark::DoNotOptimize(c.getDeviceDFUState(fguid));
            for (const std::string& nguid : c.getContainerGUIDsForDevice(fguid).value_or(std::vector<std::string>{})) {
                benchmark::DoNotOptimize(c.getNSInfoForContainer(fguid, nguid));
                benchmark::DoNotOptimize(c.isContainerReadOnly(fguid, nguid));
                benchmark::DoNotOptimize(c.getTypeForContainer(fguid, nguid));
                benchmark::DoNotOptimize(c.getDiskIDForContainer(fguid, nguid));
                benchmark::DoNotOptimize(c.getHostsForContainer(fguid, nguid, false, {}));
                benchmark::DoNotOptimize(c.getFaultsForContainer(fguid, nguid));
                benchmark::DoNotOptimize(c.isContainerBusy(fguid, nguid));
            }
        }
    }
}

void BM_RebuildAndRefresh(benchmark::State& state)
{
    for (auto _ : state) {
        road.view->buildDeviceDisplayData();
        road.view->refresh();
    }
    if (road.view->containerOrder->size() != 64)
        state.SkipWithError("not both devices' containers");
}

BENCHMARK(BM_GetterCalls)->UseRealTime();
BENCHMARK(BM_RebuildAndRefresh)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    quiven::kit::applyDarkPalette();
    return bench::runWithRatios(argc, argv,
                                {{"usage rebuild and refresh / getters:", "BM_RebuildAndRefresh", "BM_GetterCalls", 1.5}},
                                road);
}

// The plan chooser's drawing for a desktop device on the stand-in (every plan's visibility and
// each shown plan's selectability asked of the manager, each answer a synchronous read of the
// device's firmware version on the driver client's queue, and the plans' texts) against the same
// eight reads and the same texts made directly, the least the drawing must do (goal: at most
// 1.5, the drawing's own work on top of them). Nothing is cached, so every drawing pays its reads
// again.
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "onboarding/pages/SetupPlanModel.h"
#include "platform/dispatch/QtMainExecutor.h"

#include "ClientRoad.h"
#include "RatioReporter.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kReads = 8;

struct Road : bench::ClientRoad {
    std::shared_ptr<quiven::OnboardingManager> manager;

    void start()
    {
        ClientRoad::start();
        pass();
        manager = std::make_shared<quiven::OnboardingManager>(client, nullptr, nullptr);
        manager->isSignIn = true;
        const auto devices = client->connectedDevices();
        quiven::OnboardingDeviceSetupState state = manager->deviceSetup();
        if (!devices.empty())
            state.queue.replace({quiven::OnboardingDeviceContext{devices.front(), quiven::DeviceType::dorvex}});
        state.queue.currentIndex = 0;
        manager->setDeviceSetup(state);
    }
    void stop()
    {
        manager.reset();
        ClientRoad::stop();
    }
};

Road road;

void BM_DrawPlanChooser(benchmark::State& state)
{
    quiven::SetupPlanModel model(road.manager);
    size_t rows = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.title());
        const auto drawn = model.rows();
        rows = drawn.size();
        benchmark::DoNotOptimize(drawn);
    }
    if (rows != 3)
        state.SkipWithError("not three plans listed");
}

// The drawing's reads and texts, made directly.
void BM_ReadsAndTexts(benchmark::State& state)
{
    const std::string fguid = road.client->connectedDevices().front();
    for (auto _ : state) {
        for (int i = 0; i < kReads; ++i)
            benchmark::DoNotOptimize(road.client->getDeviceFWVersion(fguid));
        benchmark::DoNotOptimize(
            quiven::L10n::text("ONBOARDING_SETUP_TITLE_DORVEX", "Configure Dorvex for your workflow", ""));
        for (quiven::SetupPlan plan : quiven::allSetupPlans) {
            benchmark::DoNotOptimize(quiven::setupPlanTitle(plan));
            benchmark::DoNotOptimize(quiven::setupPlanSubtitle(plan));
        }
    }
}

BENCHMARK(BM_ReadsAndTexts)->UseRealTime();
BENCHMARK(BM_DrawPlanChooser)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    return bench::runWithRatios(argc, argv,
                                {{"plan chooser / its reads and texts:", "BM_DrawPlanChooser", "BM_ReadsAndTexts", 1.5}},
                                road);
}

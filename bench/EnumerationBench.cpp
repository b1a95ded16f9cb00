// A driver client's first enumeration (its creation and first refresh) over the stand-in's
// socket, in one run:
// - six desktop devices of 64 containers each (a long Thunderbolt chain) against one of them:
//   the enumeration must grow with the devices, not faster (goal: at most 6.6);
// - the six devices' enumeration against a whole refresh of the same devices by a client that
//   has them already (goal: at most 1.5: finding the devices costs little beside reading them).
// Each benchmark starts the stand-in with its own scenario, outside the measured loop.
#include "BenchFolders.h"
#include "driverclient/DriverClient.h"
#include "platform/defaults/Defaults.h"
#include "sim/server/Harness.h"

#include "RatioReporter.h"
#include "StandIn.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>

namespace {

constexpr int kContainers = 64;

// The default scenario's desktop device, `devices` times, each with `kContainers` containers.
nlohmann::json chainScenario(int devices)
{
    auto scenario = sim::loadScenario(sim::scenarioPath());
    nlohmann::json desktop;
    for (const auto& d : scenario["devices"])
        if (d.value("platform", "") == "quiven-dorvex")
            desktop = d;
    scenario["devices"] = nlohmann::json::array();
    for (int d = 0; d < devices; ++d) {
        nlohmann::json device = desktop;
        device["fguid"] = fmt::format("5A10C3E2D4B6{:04X}-00A0B1-0000DE{:04X}", 0x100 + d, 0x100 + d);
        device["serial"] = fmt::format("QVD2411{:04}", 100 + d);
        device["name"] = fmt::format("Dorvex {}", d + 1);
        auto& list = device["namespaces"];
        list = nlohmann::json::array();
        for (int n = 0; n < kContainers; ++n)
            list.push_back({{"name", fmt::format("C{:02}", n)}, {"size", 10'000'000'000ull * uint64_t(n + 1)},
                            {"lbaf", 0}, {"pwd", 0},
                            {"attached", n % 2 ? nlohmann::json::array({"self"}) : nlohmann::json::array()}});
        scenario["devices"].push_back(std::move(device));
    }
    return scenario;
}

struct Chain {
    std::unique_ptr<sim::Harness> harness;
    explicit Chain(int devices)
    {
        harness = sim::Harness::start({platform::iokit::TransportKind::Socket, chainScenario(devices)});
    }
};

// A full refresh of every device (every page), waited for.
void refresh(quiven::DriverClient& client, bool fast)
{
    bench::Done done;
    client.refresh(std::nullopt, fast, false, [&done](std::optional<quiven::LocalizedError>) { done.signal(); });
    done.wait();
}

// The client's queue drained, so that its end is not measured with the next one.
void release(std::shared_ptr<quiven::DriverClient>& client)
{
    auto queue = client->notificationQueue();
    client.reset();
    queue.sync([] {});
}

void enumerate(benchmark::State& state, int devices)
{
    Chain chain(devices);
    for (auto _ : state) {
        auto client = quiven::DriverClient::create("bench", nullptr, false);
        refresh(*client, false);
        if (client->connectedDevices().size() != size_t(devices))
            state.SkipWithError("not every device found");
        state.PauseTiming();
        release(client);
        state.ResumeTiming();
    }
}

void BM_EnumerateOne(benchmark::State& state) { enumerate(state, 1); }
void BM_EnumerateSix(benchmark::State& state) { enumerate(state, 6); }

void BM_RefreshSix(benchmark::State& state)
{
    Chain chain(6);
    auto client = quiven::DriverClient::create("bench", nullptr, false);
    refresh(*client, false);
    for (auto _ : state)
        refresh(*client, false);
    release(client);
}

BENCHMARK(BM_EnumerateOne)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumerateSix)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshSix)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

struct SetUp {
    void start()
    {
        ::setenv("QUIVEN_LOG_DIR", quiven::bench::logFolder().c_str(), 0);
        platform::defaults::Defaults::setDirectory(quiven::bench::defaultsFolder());
    }
    void stop() {}
};

}  // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
                                {{"enumeration, 6 x 64 / 1 x 64 containers:", "BM_EnumerateSix", "BM_EnumerateOne", 6.6},
                                 {"enumeration / whole refresh, 6 x 64:", "BM_EnumerateSix", "BM_RefreshSix", 1.5}},
                                SetUp{});
}

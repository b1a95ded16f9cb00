// The driver client over the stand-in's socket, in one run:
// - two record getters against a plain copy of the record they return, the least a getter that
//   hands out a copy can do (goal: at most 1.5: the hop onto the driver queue and the lookup cost
//   little beside the copy);
// - a fast state pass of both devices against the same page refreshes issued one after another,
//   each waiting for the one before (goal: at most 1, since the pass has all its reads in flight).
#include "device/DeviceClient.h"
#include "driverclient/DriverClient.h"
#include "logpages/LogFWInfo.h"
#include "logpages/NSInfo.h"
#include "platform/defaults/Defaults.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"

#include "ClientRoad.h"
#include "RatioReporter.h"
#include "StandIn.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using quiven::DeviceClient;
using Refresh = void (DeviceClient::*)(quiven::ErrorCompletion);

struct Road : bench::ClientRoad {
    std::string fguid;
    std::string nguid;
    std::optional<quiven::LogFWInfo> fwInfo;
    std::optional<quiven::NSInfo> nsInfo;

    void start()
    {
        ClientRoad::start();
        fguid = harness->deviceGuid("quiven-dorvex");
        pass();
        // Twice: the portable's radio pages follow the model known before a pass.
        pass();
        nguid = client->getContainerGUIDsForDevice(fguid).value().front();
        fwInfo = client->getFWInfoForDevice(fguid);
        nsInfo = client->getNSInfoForContainer(fguid, nguid);
    }
};

Road road;

// A copy of a record, kept from the road away from any queue.
template <class Record>
void copyRecord(benchmark::State& state, const Record& record)
{
    for (auto _ : state) {
        Record copy = record;
        benchmark::DoNotOptimize(copy);
    }
}

void BM_CopyFWInfo(benchmark::State& state) { copyRecord(state, road.fwInfo); }
void BM_CopyNSInfo(benchmark::State& state) { copyRecord(state, road.nsInfo); }

void BM_GetFWInfoForDevice(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(road.client->getFWInfoForDevice(road.fguid));
}

void BM_GetNSInfoForContainer(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(road.client->getNSInfoForContainer(road.fguid, road.nguid));
}

void BM_StatePass(benchmark::State& state)
{
    for (auto _ : state)
        road.pass();
}

// The pass's page refreshes of every device, each started when the one before has answered.
void BM_PageReadsOneAfterAnother(benchmark::State& state)
{
    const std::vector<Refresh> pages = {&DeviceClient::refreshFWInfo,    &DeviceClient::refreshHWConf,
                                        &DeviceClient::refreshNSInfo,    &DeviceClient::refreshSpaceInfo,
                                        &DeviceClient::refreshPortInfo,  &DeviceClient::refreshThermInfo,
                                        &DeviceClient::refreshFaults,    &DeviceClient::refreshFRUs};
    const std::vector<Refresh> portable = {&DeviceClient::refreshBLEInfo, &DeviceClient::refreshProjectLog};
    auto devices = road.client->notificationQueue().syncValue([] {
        std::vector<std::shared_ptr<DeviceClient>> list;
        for (const auto& [fguid, device] : road.client->connectedDevicesPrivate())
            list.push_back(device);
        return list;
    });
    bench::Done done;
    auto read = [&](const std::shared_ptr<DeviceClient>& device, Refresh refresh) {
        road.client->notificationQueue().async(
            [&] { ((*device).*refresh)([&done](std::optional<quiven::LocalizedError>) { done.signal(); }); });
        done.wait();
    };
    for (auto _ : state)
        for (const auto& device : devices) {
            for (Refresh r : pages)
                read(device, r);
            bool isPortable =
                road.client->notificationQueue().syncValue([&] { return device->deviceType() == quiven::DeviceType::tessuk; });
            if (isPortable)
                for (Refresh r : portable)
                    read(device, r);
        }
}

BENCHMARK(BM_CopyFWInfo)->UseRealTime();
BENCHMARK(BM_CopyNSInfo)->UseRealTime();
BENCHMARK(BM_GetFWInfoForDevice)->UseRealTime();
BENCHMARK(BM_GetNSInfoForContainer)->UseRealTime();
BENCHMARK(BM_StatePass)->UseRealTime();
BENCHMARK(BM_PageReadsOneAfterAnother)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // A state pass takes tens of milliseconds: repetitions shorter than the default keep the
    // program's run time while every side has 25 samples.
    return bench::runWithRatios(argc, argv,
                               {{"getFWInfoForDevice / a copy of its record:", "BM_GetFWInfoForDevice", "BM_CopyFWInfo", 1.5},
                                 {"getNSInfoForContainer / a copy of its record:", "BM_GetNSInfoForContainer", "BM_CopyNSInfo", 1.5},
                                 {"state pass / its reads one after another:", "BM_StatePass", "BM_PageReadsOneAfterAnother", 1}},
                               road, {.minTime = 0.2});
}

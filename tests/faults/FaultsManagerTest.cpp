// The faults manager's two sources and their merge.
#include "faults/FaultsManager.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

FaultInfo fault(const char* event)
{
    FaultInfo f;
    f.event = event;
    return f;
}

TEST(FaultsManager, MergesBothSourcesAndKeepsTheDevicesFaultOnACommonKey)
{
    using Map = FaultsManager::FaultMap;
    const Map device = {{"k1", fault("A")}};
    const Map app = {{"k1", fault("B")}, {"k2", fault("C")}};
    struct Row {
        std::optional<Map> device, app, merged;
    };
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, std::nullopt},
        {device, std::nullopt, device},
        {std::nullopt, app, app},
        {device, app, Map{{"k1", fault("A")}, {"k2", fault("C")}}},
    };
    FaultsManager manager(platform::dispatch::Queue("test.faults"));
    for (const auto& row : rows) {
        manager.setDeviceDetectedFaults(row.device);
        manager.setAppDetectedFaults(row.app);
        EXPECT_EQ(manager.faults(), row.merged);
        EXPECT_EQ(manager.deviceDetectedFaults(), row.device);
    }
}

}  // namespace

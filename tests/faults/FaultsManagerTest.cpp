// The faults manager's two sources and their merge.
#include "faults/manager/FaultsManager.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// Sets the event and nothing else, so the letter alone tells which source a merged entry came
// from.
FaultInfo fault(const char* event)
{
    FaultInfo f;
    f.event = event;
    return f;
}

TEST(FaultsManager, MergesBothSourcesAndKeepsTheDevicesFaultOnACommonKey)
{
    using Map = FaultDictionary;
    const Map device = {{"k1", fault("A")}};
    // k1 is in both sources with different events and k2 only here, so the merge must give A for
    // k1 and C for k2.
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
    // One manager serves all rows, so setting an absent page has to clear the earlier one: a
    // device page left from the second row would turn k1 from B to A in the third.
    FaultsManager manager(platform::dispatch::Queue("test.faults"));
    auto page = [](const std::optional<Map>& faults) {
        return faults ? std::optional<LogFaultManagement>(LogFaultManagement{*faults}) : std::nullopt;
    };
    auto dictionary = [](const std::optional<LogFaultManagement>& page) {
        return page ? std::optional<Map>(page->faults) : std::nullopt;
    };
    for (const auto& row : rows) {
        manager.setDeviceDetectedFaults(page(row.device));
        manager.setAppDetectedFaults(page(row.app));
        EXPECT_EQ(dictionary(manager.faults()), row.merged);
        // The device's page reads back unmerged: in the last row it still lacks k2.
        EXPECT_EQ(dictionary(manager.deviceDetectedFaults()), row.device);
    }
}

}  // namespace

// The faults manager's two sources and their merge.
#include "faultsmanager/FaultsManager.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// Sets the event alone. The rows below rely on two separate calls with the same name comparing
// equal.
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
    const Map app = {{"k1", fault("B")}, {"k2", fault("C")}};
    struct Row {
        std::optional<Map> device, app, merged;
    };
    // Neither source gives no page, as opposed to an empty dictionary. In the last row both
    // sources hold k1: the device's "A" stands, the app's "B" is dropped, and k2 comes through
    // from the app.
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, std::nullopt},
        {device, std::nullopt, device},
        {std::nullopt, app, app},
        {device, app, Map{{"k1", fault("A")}, {"k2", fault("C")}}},
    };
    // One manager serves all rows, so setting nullopt has to clear what the row before left: the
    // third row passes only if the second row's device page is gone.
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
        // Read after the app's faults are set, to show that merging leaves the device's own page
        // as it was: no k2 in the last row.
        EXPECT_EQ(dictionary(manager.deviceDetectedFaults()), row.device);
    }
}

FaultInfo visible(const char* event, std::optional<JSONValue> data = std::nullopt, std::optional<std::string> fru = std::nullopt)
{
    FaultInfo f = fault(event);
    f.visible = true;
    f.data = std::move(data);
    f.fru = std::move(fru);
    return f;
}

TEST(FaultsManager, DuplicatesArePortTrainingWithEqualDataOrDeviceFaultsOfOneEvent)
{
    struct Row {
        FaultInfo a, b;
        bool duplicate;
    };
    // Differs from its partner row only in visibility, so the shared event alone must not make a
    // duplicate.
    FaultInfo hidden = fault("host.port_init");
    hidden.visible = false;
    // Port training compares data: 1 equals 1.0, absent equals absent, but 1 does not equal
    // absent. A named unit or an ns event rules a duplicate out even when both faults are
    // identical, while two visible faults without any event do count.
    const std::vector<Row> rows = {
        {visible("host.port_training"), visible("host.port_training"), true},
        {visible("host.port_training", 1), visible("host.port_training", 2), false},
        {visible("host.port_training", 1), visible("host.port_training", 1.0), true},
        {visible("host.port_training", 1), visible("host.port_training"), false},
        {visible("host.port_init"), visible("host.port_init"), true},
        {visible("host.port_init"), visible("host.bad_cabling"), false},
        {visible("host.port_init"), hidden, false},
        {visible("ssd.orphan", std::nullopt, "SSD1"), visible("ssd.orphan", std::nullopt, "SSD1"), false},
        {visible("ns.faulty"), visible("ns.faulty"), false},
        {[] { auto f = visible(""); f.event.reset(); return f; }(), [] { auto f = visible(""); f.event.reset(); return f; }(), true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FaultsManager::isDuplicate(row.a, row.b), row.duplicate) << row.a.event.value_or("-");
        // The answer must not depend on which fault comes first.
        EXPECT_EQ(FaultsManager::isDuplicate(row.b, row.a), row.duplicate) << row.b.event.value_or("-");
    }
}

TEST(FaultsManager, MergingKeepsOneOfEachAndTheFirstKeyOfWhatWasRecorded)
{
    FaultsManager manager(platform::dispatch::Queue("test.faults"));
    // Five found, four kept: n1 and n2 collapse into one, while n3, n4 and n5 differ in their data
    // (1, 2, none).
    const FaultDictionary found = {{"n1", visible("host.register_device")}, {"n2", visible("host.register_device")},
                                   {"n3", visible("host.port_training", 1)}, {"n4", visible("host.port_training", 2)},
                                   {"n5", visible("host.port_training")}};
    const FaultDictionary once = manager.mergedAppFaults(found);
    EXPECT_EQ(once.size(), 4u);
    // Either key may survive; the test leaves open which.
    EXPECT_EQ(once.count("n1") + once.count("n2"), 1u);

    FaultInfo earlier = visible("host.register_device");
    // Without a time of its own this fault would equal the newly found one, and the comparison
    // below could not tell which was kept.
    earlier.ts = DateClock::now() - std::chrono::hours(1);
    manager.setAppDetectedFaults(LogFaultManagement{{{"old", earlier}, {"gone", visible("host.port_tbt")}}});
    const FaultDictionary again = manager.mergedAppFaults(found);
    // "old" in place of n1 and n2, plus n3, n4 and n5.
    EXPECT_EQ(again.size(), 4u);
    EXPECT_EQ(again.at("old"), earlier);  // found again: first key and time
    EXPECT_EQ(again.count("gone"), 0u);   // no longer found
    EXPECT_EQ(again.count("n1") + again.count("n2"), 0u);
}

}  // namespace

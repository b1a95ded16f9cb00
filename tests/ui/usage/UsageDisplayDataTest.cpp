// The usage view's records without widgets: ordering, colours, counts, the fault button, whether
// a container can be added and the state a refresh shows.
#include "foundation/DisplayNames.h"
#include "ui/kit/PlatformColor.h"
#include "ui/usage/core/UsageDisplayData.h"
#include "ui/usage/core/UsageIdentifiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quiven::invalidGUID;
using namespace quiven::usage;

namespace {

// Builds the two-colour gradient from two places in the container palette, so expected values can
// be written as indexes.
std::vector<QColor> pair(size_t a, size_t b) { return {quiven::kit::containerPalette()[a], quiven::kit::containerPalette()[b]}; }

// Leaving out the free space gives a device with no space record, which is a different input from
// a record with 0 free; the rule for adding containers is tested with both.
DeviceDisplayData device(const std::string& name, int64_t used = 0, int64_t max = 0, std::optional<int64_t> free = {})
{
    DeviceDisplayData d;
    d.deviceGUID = "guid-" + name;
    d.deviceName = name;
    d.deviceUsedContainers = used;
    d.deviceMaxContainers = max;
    if (free) {
        d.deviceSpace = quiven::LogSpace{};
        d.deviceSpace->free = *free;
    }
    return d;
}

}  // namespace

TEST(UsageDevices, SortByPlainCodePointsAndTakeTheirPairsInTurn)
{
    std::vector<DeviceDisplayData> devices;
    // Given out of order, with "Beta" beside "B" to test a prefix and one small-letter name to
    // tell code point order from an order that ignores case.
    for (const char* n : {"G", "alpha", "C", "Beta", "A", "F", "E", "D", "B"})
        devices.push_back(device(n));
    orderDevices(devices);
    std::vector<std::string> names;
    for (const auto& d : devices)
        names.push_back(d.deviceName);
    // Capitals come before small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "Beta", "C", "D", "E", "F", "G", "alpha"}));
    // The first index rises by 11 from 3 and the second is 4 above it. Six pairs exist, so the
    // seventh device in order, "F", starts again at 3 and 7, and "alpha", the ninth, gets 25 and
    // 29. The pairs follow the sorted place, not the order in which the devices were added.
    const std::pair<size_t, size_t> expected[] = {{3, 7}, {14, 18}, {25, 29}, {36, 40}, {47, 51}, {58, 62}, {3, 7}, {14, 18}, {25, 29}};
    for (size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(devices[i].deviceName);
        EXPECT_EQ(devices[i].deviceGradient, pair(expected[i].first, expected[i].second));
    }
}

// With one device in view a container's colour depends on its place by size, so it changes when a
// larger container is added.
TEST(UsageContainers, OneDevicesContainersTakeTheFourRoundsOfShades)
{
    std::vector<ContainerDisplayData> list;
    // Four rounds of six shades make 24, so the 25th container shows what happens after the last
    // round.
    for (int i = 0; i < 25; ++i) {
        ContainerDisplayData c;
        c.size = 1000 + i;  // the last is the largest
        c.nguid = "n" + std::to_string(i);
        list.push_back(c);
    }
    orderDeviceContainers(list, false);
    // Sizes run from 1000 to 1024 in rising order, so the largest moving to the front proves that
    // the list was sorted downwards.
    ASSERT_EQ(list.front().size, 1024);
    ASSERT_EQ(list.back().size, 1000);
    // The cases take the ends of the rounds. Within a round the first index rises by 11 and the
    // second is 4 above it; the rounds start at 3, 4, 1 and 6. Place 12 is the sixth of the second
    // round: 4 + 5 * 11 = 59, with 63 beside it. Place 25 begins again with 3 and 7.
    const struct {
        size_t place;  // 1-based, by size
        size_t a, b;
    } cases[] = {{1, 3, 7}, {2, 14, 18}, {6, 58, 62}, {7, 4, 8}, {12, 59, 63}, {13, 1, 5}, {18, 56, 60}, {19, 6, 10}, {24, 61, 65}, {25, 3, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        EXPECT_EQ(list[c.place - 1].colorGradient, pair(c.a, c.b));
    }
}

TEST(UsageContainers, InAllContainersEachTakesItsDevicesPair)
{
    DeviceDisplayData d = device("B");
    // This pair belongs to the second place in the one-device view. Three containers that share it
    // therefore show that the place by size plays no part here.
    d.deviceGradient = pair(14, 18);
    std::vector<ContainerDisplayData> list(3);
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].device = d;
        list[i].size = int64_t(i);
    }
    orderDeviceContainers(list, true);
    for (const auto& c : list)
        EXPECT_EQ(c.colorGradient, pair(14, 18));
}

TEST(UsageDevices, FaultedUnlessHiddenAndAlwaysInRecovery)
{
    // The two dictionaries differ only in the visible flag, so that flag alone decides between the
    // matching cases below.
    quiven::FaultDictionary container;
    container["a"].event = "ns.faulty";
    container["a"].visible = true;
    quiven::FaultDictionary invisible;
    invisible["a"].event = "ns.faulty";
    invisible["a"].visible = false;
    // Hiding faults silences a container fault but not recovery, which counts even when there are
    // no faults at all. An unknown recovery answer is treated as not in recovery.
    const struct {
        const char* what;
        std::optional<quiven::FaultDictionary> faults;
        bool hidden;
        std::optional<bool> dfu;
        bool faulted;
    } cases[] = {
        {"no faults", std::nullopt, false, false, false},
        {"a container fault", container, false, false, true},
        {"a hidden fault", container, true, false, false},
        {"an invisible fault", invisible, false, std::nullopt, false},
        {"hidden, in recovery", container, true, true, true},
        {"no faults, in recovery", std::nullopt, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deviceFaulted(c.faults, c.hidden, c.dfu), c.faulted);
    }
}

TEST(UsageHeader, FaultButtonForAFaultedDeviceOrDifferentDriverVersions)
{
    DeviceDisplayData faulted = device("A");
    faulted.deviceFaulted = true;
    // One faulted device anywhere in view is enough. Versions count as different only when both
    // are known, so a missing version on either side does not bring up the button.
    const struct {
        const char* what;
        std::vector<DeviceDisplayData> inView;
        std::optional<std::string> installed, loaded;
        bool shown;
    } cases[] = {
        {"nothing wrong", {device("A")}, "1.2", "1.2", false},
        {"a faulted device", {device("B"), faulted}, "1.2", "1.2", true},
        {"versions differ", {device("A")}, "1.3", "1.2", true},
        {"loaded version unknown", {device("A")}, "1.3", std::nullopt, false},
        {"installed version unknown", {device("A")}, std::nullopt, "1.2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(faultButtonShown(c.inView, c.installed, c.loaded), c.shown);
    }
}

TEST(UsageHeader, ContainerCountSaysHowManyOrInvitesTheFirst)
{
    // Zero has its own text, and only one takes the singular.
    EXPECT_EQ(containerCountText(0), "Create your first container →");
    EXPECT_EQ(containerCountText(1), "1 Container");
    EXPECT_EQ(containerCountText(2), "2 Containers");
    EXPECT_EQ(containerCountText(25), "25 Containers");
}

TEST(UsageRules, CanCreateWithFreeSpaceAndAFreeSlotOverTheDevicesInView)
{
    // Used and allowed containers are summed over the devices in view, and so is the free space.
    // In the sum case 16 of 32 slots are used and 1000 is free, so a container can be added
    // although neither device could take it alone. With 32 of 32 used, free space of 2000 does not
    // help. A device without a space record adds no room.
    const struct {
        const char* what;
        std::vector<DeviceDisplayData> inView;
        bool can;
    } cases[] = {
        {"no device", {}, false},
        {"room and a slot", {device("A", 3, 64, 1000)}, true},
        {"used equals the most", {device("A", 64, 64, 1000)}, false},
        {"used above the most", {device("A", 65, 64, 1000)}, false},
        {"no free space", {device("A", 3, 64, 0)}, false},
        {"no space record", {device("A", 3, 64)}, false},
        // Together: one has the space, the other the slot.
        {"sums over All Containers", {device("A", 16, 16, 1000), device("B", 0, 16, 0)}, true},
        {"all slots used", {device("A", 16, 16, 1000), device("B", 16, 16, 1000)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(canCreateContainer(c.inView), c.can);
    }
}

TEST(UsageRefresh, SelectionFollowsTheListedDevices)
{
    const std::vector<DeviceDisplayData> one{device("A")};
    const std::vector<DeviceDisplayData> two{device("A"), device("B")};
    // A selection that is still listed stays. Otherwise a single device is selected by itself,
    // several fall back to All Containers, and none clears the selection. All Containers is kept
    // only while there is more than one device.
    const struct {
        const char* what;
        std::vector<DeviceDisplayData> order;
        std::optional<std::string> current;
        std::optional<std::string> result;
    } cases[] = {
        {"no device", {}, "guid-A", std::nullopt},
        {"one device, none shown", one, std::nullopt, "guid-A"},
        {"one device, stale", one, "guid-Z", "guid-A"},
        {"one device after All Containers", one, invalidGUID(), "guid-A"},
        {"two devices, stale", two, "guid-Z", invalidGUID()},
        {"two devices, none shown", two, std::nullopt, invalidGUID()},
        {"a listed device stays", two, "guid-B", "guid-B"},
        {"All Containers stays", two, invalidGUID(), invalidGUID()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reconcileSelection(c.order, c.current), c.result);
    }
}

TEST(UsageRefresh, StateByPrecedenceAndRecoveryAskedOnlyOfOneDevice)
{
    int asked = 0;
    // Makes a recovery query with a fixed answer. The counter is shared by reference between the
    // queries, so the test can tell whether chooseState asked and not only what it returned.
    auto dfu = [&](std::optional<bool> answer) {
        return [&asked, answer](const std::string&) {
            ++asked;
            return answer;
        };
    };
    const std::string all = invalidGUID();
    // The driver error wins although the device would answer that it is in recovery.
    EXPECT_EQ(chooseState(true, "guid-A", all, dfu(true)), UsageState::kextError);
    EXPECT_EQ(chooseState(std::nullopt, std::nullopt, all, dfu(true)), UsageState::noDevice);
    EXPECT_EQ(chooseState(false, all, all, dfu(true)), UsageState::containers);
    // An error, no selection and All Containers are each settled before the query, so three calls
    // have asked nothing.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(chooseState(false, "guid-A", all, dfu(true)), UsageState::firmwareRecovery);
    EXPECT_EQ(chooseState(std::nullopt, "guid-A", all, dfu(false)), UsageState::containers);
    // A device that gives no answer is shown with its containers, just as one that says no.
    EXPECT_EQ(chooseState(false, "guid-A", all, dfu(std::nullopt)), UsageState::containers);
    EXPECT_EQ(asked, 3);
}

TEST(UsageIdentifiers, RawValuesGoBothWaysAndOthersGiveNothing)
{
    // Checks the round trip through the raw strings for both kinds of identifier, and that a
    // cell's string is its column's with "Cell" added. A new column has to keep that form.
    for (ColumnIdentifier c : kAllColumns) {
        EXPECT_EQ(columnIdentifier(rawValue(c)), c);
        EXPECT_EQ(cellIdentifier(rawValue(cellIdentifier(c))), cellIdentifier(c));
        EXPECT_EQ(std::string(rawValue(cellIdentifier(c))), std::string(rawValue(c)) + "Cell");
    }
    EXPECT_EQ(rawValue(ColumnIdentifier::idCol), "UsageDiskIDColumn");
    EXPECT_EQ(rawValue(ColumnIdentifier::hostCol), "UsageHostNameColumn");
    // The two lookups do not accept each other's strings, so a cell name cannot pass for a column.
    EXPECT_FALSE(columnIdentifier("UsageColorColumnCell"));
    EXPECT_FALSE(cellIdentifier("UsageColorColumn"));
    EXPECT_FALSE(columnIdentifier(""));
}

TEST(UsageRecords, EqualFieldByFieldIncludingTheNestedDevice)
{
    ContainerDisplayData a;
    a.device = device("A");
    ContainerDisplayData b = a;
    EXPECT_EQ(a, b);
    // One field is changed at a time from an equal copy, so that each inequality comes from that
    // field alone.
    b.busyState = quiven::StorageBusyState::deleting;
    EXPECT_NE(a, b);
    b = a;
    b.device.deviceFaulted = true;
    EXPECT_NE(a, b);
    // No list and an empty list must stay different: the first holds no value, the second says
    // there are no containers.
    std::optional<std::vector<ContainerDisplayData>> none, empty = std::vector<ContainerDisplayData>{};
    EXPECT_EQ(none, std::optional<std::vector<ContainerDisplayData>>{});
    EXPECT_NE(none, empty);
}

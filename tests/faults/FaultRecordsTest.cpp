#include "faults/FaultCheckable.h"
#include "faults/FaultEventName.h"
#include "faults/FaultPriority.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

struct Probe {
    int value = 0;
    static const std::vector<FaultCheck<Probe>>& checks()
    {
        static const std::vector<FaultCheck<Probe>> list{
            [](const Probe& p) -> std::optional<FaultInfo> {
                if (p.value < 0)
                    return FaultInfo{.event = "first"};
                return std::nullopt;
            },
            [](const Probe& p) -> std::optional<FaultInfo> {
                if (p.value != 0)
                    return FaultInfo{.event = "second", .prio = FaultPriority::low};
                return std::nullopt;
            },
        };
        return list;
    }
};

}  // namespace

TEST(FaultCheckable, RunsChecksInListOrder)
{
    EXPECT_FALSE(checkForFaults(Probe{0}));
    auto one = checkForFaults(Probe{1});
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().event, "second");
    auto both = checkForFaults(Probe{-1});
    ASSERT_TRUE(both);
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ((*both)[0].event, "first");
    EXPECT_EQ((*both)[1].event, "second");
}

TEST(FaultVocabularies, RawValuesMatchExactly)
{
    EXPECT_EQ(rawValue(FaultPriority::low), "lo");
    EXPECT_EQ(rawValue(FaultPriority::medium), "med");
    EXPECT_EQ(rawValue(FaultPriority::high), "hi");
    EXPECT_EQ(faultPriorityFromRawValue("med"), FaultPriority::medium);
    for (const char* text : {"Med", "medium", "", "hi "})
        EXPECT_FALSE(faultPriorityFromRawValue(text)) << text;

    EXPECT_EQ(rawValue(FaultEventName::host_port_training), "host.port_training");
    EXPECT_EQ(faultEventNameFromRawValue("ns.faulty"), FaultEventName::ns_faulty);
    EXPECT_EQ(faultEventNameFromRawValue("host.mac_driver_legacy"), FaultEventName::host_mac_driver_legacy);
    for (const char* text : {"Host.port_training", "host.port_training ", "ns_faulty", ""})
        EXPECT_FALSE(faultEventNameFromRawValue(text)) << text;
}

TEST(FaultInfo, ComparesEveryField)
{
    const FaultInfo a{.event = "host.port_training", .visible = true, .data = JSONValue(3)};
    FaultInfo b = a;
    EXPECT_EQ(a, b);
    b.data = JSONValue(3.0);
    EXPECT_EQ(a, b);  // the same number
    b.data.reset();
    EXPECT_NE(a, b);
    b = a;
    b.inject = false;
    EXPECT_NE(a, b);  // absent is not false
}

/*
 * Tests the parts that fault records are made of: running a list of checks over a value, building
 * a fault the host raises itself, the exact raw texts of priorities and event names, and comparing
 * whole records. Probe gives the check runner a subject whose one number decides which checks
 * fire, and events() reduces a result to its event texts, so that content and order are compared
 * in one step. The tests share no changing state and can run in any order.
 */
#include "faults/FaultCheckable.h"
#include "faults/FaultCoding.h"
#include "faults/FaultEventName.h"
#include "faults/FaultPriority.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// The sign of value picks the outcome: 0 passes both checks, 1 fails the second alone, and -1
// fails both, which must give first before second.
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

// An absent result and an empty list both come out as an empty vector, so a test that must tell
// them apart looks at the optional itself. A fault without an event shows as a question mark.
std::vector<std::string> events(const std::optional<std::vector<FaultInfo>>& faults)
{
    std::vector<std::string> out;
    for (const auto& f : faults.value_or(std::vector<FaultInfo>{}))
        out.push_back(f.event.value_or("?"));
    return out;
}

}  // namespace

TEST(FaultCheckable, RunsTheGivenChecksInListOrder)
{
    EXPECT_FALSE(checkForFaults(Probe{-1}, {}));            // no checks: none, not an empty list
    EXPECT_FALSE(checkForFaults(Probe{0}, Probe::checks())); // no check applies: none
    auto one = checkForFaults(Probe{1}, Probe::checks());   // only the second applies
    ASSERT_TRUE(one);
    EXPECT_EQ(events(one), std::vector<std::string>{"second"});
    EXPECT_EQ(events(checkForFaults(Probe{-1}, Probe::checks())), (std::vector<std::string>{"first", "second"}));
    // The caller chooses the list: the type's own list is not read.
    EXPECT_EQ(events(checkForFaults(Probe{-1}, {Probe::checks()[0]})), std::vector<std::string>{"first"});
}

TEST(FaultCheckable, HostFaultsCarryOnlyTheirEventTimeAndPriority)
{
    // Read before the call, as a lower bound for the time the fault carries.
    const auto before = DateClock::now();
    const FaultInfo f = hostFault(FaultEventName::host_bad_cabling, FaultPriority::medium);
    EXPECT_EQ(f.event, "host.bad_cabling");
    ASSERT_TRUE(f.ts);
    EXPECT_GE(*f.ts, before);
    EXPECT_EQ(f.inject, false);
    EXPECT_EQ(f.visible, true);
    EXPECT_EQ(f.prio, FaultPriority::medium);
    EXPECT_FALSE(f.mguid || f.fguid || f.fru || f.pn || f.sn || f.data);
}

TEST(FaultVocabularies, RawValuesMatchExactly)
{
    EXPECT_EQ(rawValue(FaultPriority::low), "lo");
    EXPECT_EQ(rawValue(FaultPriority::medium), "med");
    EXPECT_EQ(rawValue(FaultPriority::high), "hi");
    EXPECT_EQ(faultPriorityFromRawValue("med"), FaultPriority::medium);
    // Near misses: another case, the constant's name in place of its raw text, an empty text and a
    // trailing space. The match is on the whole text, so none is found.
    for (const char* text : {"Med", "medium", "", "hi "})
        EXPECT_FALSE(faultPriorityFromRawValue(text)) << text;

    EXPECT_EQ(rawValue(FaultEventName::host_port_training), "host.port_training");
    EXPECT_EQ(faultEventNameFromRawValue("ns.faulty"), FaultEventName::ns_faulty);
    EXPECT_EQ(faultEventNameFromRawValue("host.mac_driver_legacy"), FaultEventName::host_mac_driver_legacy);
    for (const char* text : {"Host.port_training", "host.port_training ", "ns_faulty", ""})
        EXPECT_FALSE(faultEventNameFromRawValue(text)) << text;

    // Their JSON form is the raw value as a text, nothing else.
    EXPECT_EQ(json::decode<FaultEventName>(R"("ssd.orphan")"), FaultEventName::ssd_orphan);
    EXPECT_EQ(json::encode(FaultEventName::host_port_tbt), R"("host.port_tbt")");
    EXPECT_EQ(json::decode<FaultPriority>(R"("lo")"), FaultPriority::low);
    // An unknown event, a number, null, and a valid name wrapped in an array all fail to decode;
    // there is no fallback value.
    for (const char* text : {R"("pwr.low")", "3", "null", R"(["ns.faulty"])"})
        EXPECT_FALSE(json::decode<FaultEventName>(text)) << text;
    EXPECT_FALSE(json::decode<FaultPriority>(R"("low")"));
}

TEST(FaultInfo, ComparesEveryField)
{
    const FaultInfo a{.event = "host.port_training", .visible = true, .data = JSONValue(3)};
    FaultInfo b = a;
    EXPECT_EQ(a, b);
    b.data = JSONValue(3.0);
    EXPECT_EQ(a, b);  // the same number
    // Absent data differs from present data, even though 3 and 3.0 above count as equal.
    b.data.reset();
    EXPECT_NE(a, b);
    // Starts again from a full copy, so that inject is the one difference in the last comparison.
    b = a;
    b.inject = false;
    EXPECT_NE(a, b);  // absent is not false
}

/*
 * Checks the port page, whose members are each decoded as a port and dropped when that fails,
 * together with the lookup by slot. It also runs the port's fault check on link, state and slot,
 * and holds the driver prefixes to their exact texts. Ports are decoded from the top level but
 * encoded under portinfos, so encoded text does not read back as the same page.
 */
#include "logpages/CtlrPortDriverPrefix.h"
#include "logpages/LogPortInfo.h"

#include <gtest/gtest.h>

#include "faults/FaultEventName.h"

using namespace quiven;

TEST(LogPortInfo, PagesKeepEveryPortThatDecodes)
{
    struct Case {
        const char* page;
        std::vector<std::string> kept;
    };
    // Members that are not objects are dropped just like ports with a field of the wrong kind. A
    // negative sm_used is accepted, and sm_rbytes is signed 64-bit: 9223372036854775807 is kept
    // and one more drops the port.
    const Case cases[] = {
        {"{}", {}},
        {R"({"a": {"cntlid": 1}, "b": {"cntlid": "2"}})", {"a"}},
        {R"({"a": {"slot": 1}, "n": null, "arr": [1], "num": 3, "txt": "x"})", {"a"}},
        {R"({"a": {"loop": 1}, "b": {"slot": 1.5}, "c": {"sm_used": -1}})", {"c"}},
        {R"({"only-unknown": {"Slot": "x", "extra": [1, 2]}})", {"only-unknown"}},
        {R"({"big": {"sm_rbytes": 9223372036854775808}, "ok": {"sm_rbytes": 9223372036854775807}})", {"ok"}},
    };
    for (const auto& c : cases) {
        auto page = json::decode<LogPortInfo>(c.page);
        ASSERT_TRUE(page) << c.page;
        std::vector<std::string> keys;
        for (const auto& [k, v] : page->portinfos)
            keys.push_back(k);
        EXPECT_EQ(keys, c.kept) << c.page;
    }
    auto unknown = json::decode<LogPortInfo>(R"({"p": {"Slot": 3}})");
    // The call to at would throw if the port had been dropped, so this also shows that Slot is an
    // unknown key and does no harm.
    EXPECT_FALSE(unknown->portinfos.at("p").slot);
}

TEST(LogPortInfo, OnlyAnObjectIsAPage)
{
    // The last two texts are not complete JSON; the others parse but are not objects.
    for (const char* text : {"[]", "[{}]", "null", "3", "\"x\"", "{", ""})
        EXPECT_FALSE(json::decode<LogPortInfo>(text)) << text;
}

TEST(LogPortInfo, EncodesOneLevelDeeper)
{
    EXPECT_EQ(json::encode(*json::decode<LogPortInfo>("{}")), R"({"portinfos":{}})");
    // The null link is read as absent, so only slot and state are written back.
    auto page = json::decode<LogPortInfo>(R"({"tb1": {"slot": 3, "link": null, "state": "PS_QRUN"}})");
    EXPECT_EQ(json::encode(*page), R"({"portinfos":{"tb1":{"slot":3,"state":"PS_QRUN"}}})");
    // Fed back to the page decoder, the encoded form is one port "portinfos" with no known field.
    auto again = json::decode<LogPortInfo>(json::encode(*page));
    ASSERT_EQ(again->portinfos.size(), 1u);
    EXPECT_EQ(json::encode(again->portinfos.at("portinfos")), "{}");
}

TEST(LogPortInfo, FindsAPortBySlot)
{
    auto page = json::decode<LogPortInfo>(R"({"a": {"name": "no slot"}, "b": {"slot": 3, "name": "three"}})");
    ASSERT_TRUE(page->portInfo(3));
    EXPECT_EQ(page->portInfo(3)->name, "three");
    EXPECT_FALSE(page->portInfo(7));
    EXPECT_FALSE(page->portInfo(0));  // a port without a slot never matches
}

TEST(LogPortInfo, PortTrainingCheck)
{
    struct Case {
        const char* port;
        bool fault;
    };
    // A fault needs the state PS_QRUN, a slot, and a link that is present but not exactly TBT3 +
    // PCIeGen3 x4. Lower case or one trailing space already makes the link differ, so both count
    // as faults. If link, state or slot is missing, there is no fault, whatever the others say.
    const Case cases[] = {
        {R"({"link": "TBT3 + PCIeGen3 x2", "state": "PS_QRUN", "slot": 3})", true},
        {R"({"link": "tbt3 + pciegen3 x4", "state": "PS_QRUN", "slot": 3})", true},
        {R"({"link": "TBT3 + PCIeGen3 x4 ", "state": "PS_QRUN", "slot": 3})", true},
        {R"({"link": "TBT3 + PCIeGen3 x2", "state": "PS_LINK", "slot": 3})", false},
        {R"({"link": "TBT3 + PCIeGen3 x2", "state": "ps_qrun", "slot": 3})", false},
        {R"({"link": "TBT3 + PCIeGen3 x2", "slot": 3})", false},
        {R"({"link": "TBT3 + PCIeGen3 x2", "state": "PS_QRUN"})", false},
        {R"({"state": "PS_QRUN", "slot": 3})", false},
        {R"({"link": "TBT3 + PCIeGen3 x4", "state": "PS_QRUN", "slot": 3})", false},
        {R"({"link": "TBT3 + PCIeGen3 x4", "state": "PS_LINK", "slot": 3})", false},
    };
    for (const auto& c : cases) {
        auto port = json::decode<PortInfo>(c.port);
        ASSERT_TRUE(port) << c.port;
        EXPECT_EQ(checkForFaults(*port, PortInfo::checks()).has_value(), c.fault) << c.port;
    }

    auto port = json::decode<PortInfo>(R"({"link": "TBT3 + PCIeGen3 x1", "state": "PS_QRUN", "slot": 3})");
    // Taken before the check runs, which gives the fault's own timestamp a lower bound without a
    // fixed clock.
    const auto before = DateClock::now();
    auto faults = checkForFaults(*port, PortInfo::checks());
    ASSERT_TRUE(faults);
    ASSERT_EQ(faults->size(), 1u);
    const FaultInfo& f = faults->front();
    // Compared with the enumerator and then with the literal text, so a changed raw value is
    // noticed even though both sides of this line would change together.
    EXPECT_EQ(f.event, rawValue(FaultEventName::host_port_training));
    EXPECT_EQ(f.event, "host.port_training");
    EXPECT_EQ(f.visible, true);
    EXPECT_EQ(f.inject, false);
    EXPECT_EQ(f.prio, FaultPriority::medium);
    // The slot number travels as the fault's data and is what tells the port apart, since the
    // identity fields below stay empty.
    EXPECT_EQ(f.data, JSONValue(3));
    ASSERT_TRUE(f.ts);
    EXPECT_GE(*f.ts, before);
    EXPECT_FALSE(f.mguid || f.fguid || f.fru || f.pn || f.sn);
    EXPECT_EQ(PortInfo::checks().size(), 1u);
}

TEST(CtlrPortDriverPrefix, MatchesItsRawValueExactly)
{
    // Letter case counts, so quiven-macOS matches and quiven-macos does not; a prefix of a valid
    // text is no match either.
    EXPECT_EQ(ctlrPortDriverPrefixFromRawValue("quiven-linux"), CtlrPortDriverPrefix::linux);
    EXPECT_EQ(ctlrPortDriverPrefixFromRawValue("quiven-macOS"), CtlrPortDriverPrefix::macOS);
    EXPECT_EQ(ctlrPortDriverPrefixFromRawValue("quiven-windows"), CtlrPortDriverPrefix::windows);
    for (const char* text : {"Quiven-linux", "quiven-linux ", "quiven-macos", "", "quiven-"})
        EXPECT_FALSE(ctlrPortDriverPrefixFromRawValue(text)) << text;
    EXPECT_EQ(rawValue(CtlrPortDriverPrefix::windows), "quiven-windows");
}

// The device's fault page as it decodes, the queries the views ask of a fault dictionary, and the
// record's written form.
#include "faults/FaultDataNSFault.h"
#include "faults/FaultQueries.h"
#include "faults/LogFaultManagement.h"

#include <gtest/gtest.h>

#include <set>

using namespace quiven;

namespace {

std::set<std::string> keys(const FaultDictionary& faults)
{
    std::set<std::string> out;
    for (const auto& [k, f] : faults)
        out.insert(k);
    return out;
}

// A page that does not decode fails the test but still gives an empty dictionary, so the caller
// runs on. Callers that index the result therefore check its size or keys first, or use at(),
// which throws on a missing key.
FaultDictionary page(const std::string& text)
{
    auto r = json::decode<LogFaultManagement>(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().describe());
    return r ? r->faults : FaultDictionary{};
}

}  // namespace

TEST(LogFaultManagement, DecodesEveryValidMemberAndSkipsTheRest)
{
    struct Case {
        const char* page;
        std::optional<std::set<std::string>> keys;  // none: the page does not decode
    } cases[] = {
        {"{}", std::set<std::string>{}},
        {"[]", std::nullopt},
        {"null", std::nullopt},
        {R"("faults")", std::nullopt},
        {"{", std::nullopt},
        // A "prio" that is no raw value and a "ts" that is no date-time lose their members.
        {R"({"p": {"event": "ns.faulty", "prio": "urgent"}, "t": {"event": "ns.faulty", "ts": "yesterday"},
             "ok": {"event": "ns.faulty", "prio": "hi", "ts": "2024-05-01T10:04:30Z"}})",
         std::set<std::string>{"ok"}},
        // Members that are no object are skipped; an empty object is a fault with every field absent.
        {R"({"n": 3, "s": "text", "a": [], "e": {}})", std::set<std::string>{"e"}},
        // A wrong kind in any field loses the member.
        {R"({"v": {"visible": "true"}, "i": {"inject": 1}, "f": {"fru": 7}, "d": {"data": null, "event": "x"}})",
         std::set<std::string>{"d"}},
    };
    for (const auto& c : cases) {
        auto r = json::decode<LogFaultManagement>(c.page);
        // Both sides must agree on whether the page decodes. Past this line a decoded page implies
        // a set of expected keys, so *c.keys is valid.
        ASSERT_EQ(r.has_value(), c.keys.has_value()) << c.page;
        if (r) {
            EXPECT_EQ(keys(r->faults), *c.keys) << c.page;
        }
    }
    // A member with no fields is kept as a default FaultInfo, not dropped like a malformed one.
    EXPECT_EQ(page(R"({"e": {}})").at("e"), FaultInfo{});
}

TEST(LogFaultManagement, ReadsDatesWithAndWithoutFractions)
{
    auto faults = page(R"({"a": {"ts": "2024-05-01T10:04:30Z"}, "b": {"ts": "2024-05-01T10:04:30.250Z"},
                           "c": {"ts": "2024-05-01T12:04:30.250+02:00"}})");
    // This must stop the test on failure: operator[] below would insert a default fault for a
    // missing key and hide the loss.
    ASSERT_EQ(faults.size(), 3u);
    using namespace std::chrono;
    // The expected instant in UTC. Member c reads 12:04:30.250 at +02:00; less two hours that is
    // 10:04:30.250, the same instant as b.
    const Date whole = sys_days(year(2024) / May / 1) + hours(10) + minutes(4) + seconds(30);
    EXPECT_EQ(faults["a"].ts, whole);
    EXPECT_EQ(faults["b"].ts, whole + milliseconds(250));
    EXPECT_EQ(faults["c"].ts, whole + milliseconds(250));
}

TEST(FaultQueries, CountOnlyVisibleFaultsOfTheirKind)
{
    struct Case {
        const char* fault;
        // The expected answers of the queries below. A row whose fault is not visible, whether the
        // member is false, null or absent, expects false throughout.
        bool visible, device, fru, hostPort, ns;
        // For a visible link fault, data 2 and 2.0 both answer slot 2. With 2.5 the fault still
        // has a number, so it is not the device's, yet no slot matches it. The string "2" counts
        // as no number, so that fault belongs to the device.
        std::optional<int64_t> port;            // the slot whose port query returns it
        std::optional<FaultEventName> event;    // the event whose query returns it
    } cases[] = {
        {"{}", false, false, false, false, false, {}, {}},
        {R"({"event": "host.port_init", "visible": null})", false, false, false, false, false, {}, {}},
        {R"({"event": "host.port_init"})", false, false, false, false, false, {}, {}},
        {R"({"event": "host.port_init", "visible": true})", true, true, false, true, false, {}, FaultEventName::host_port_init},
        // "inject" and "mguid" never matter.
        {R"({"event": "host.port_init", "visible": true, "inject": true, "mguid": "M"})", true, true, false, true, false, {},
         FaultEventName::host_port_init},
        // An event this system does not know is a fault of the device and nothing else.
        {R"({"event": "pwr.brownout", "visible": true})", true, true, false, false, false, {}, {}},
        {R"({"visible": true})", true, true, false, false, false, {}, {}},
        // The link fault of one port is no fault of the device; without a number it is.
        {R"({"event": "host.port_training", "visible": true, "data": 2})", true, false, false, true, false, 2,
         FaultEventName::host_port_training},
        {R"({"event": "host.port_training", "visible": true})", true, true, false, true, false, {}, FaultEventName::host_port_training},
        {R"({"event": "host.port_training", "visible": true, "data": "2"})", true, true, false, true, false, {},
         FaultEventName::host_port_training},
        {R"({"event": "host.port_training", "visible": true, "data": 2.5})", true, false, false, true, false, {},
         FaultEventName::host_port_training},
        {R"({"event": "host.port_training", "visible": true, "data": 2.0})", true, false, false, true, false, 2,
         FaultEventName::host_port_training},
        {R"({"event": "ns.faulty", "visible": true})", true, false, false, false, true, {}, FaultEventName::ns_faulty},
        {R"({"event": "ns.unseal", "visible": true})", true, false, false, false, true, {}, FaultEventName::ns_unseal},
        // A unit's fault, the unnamed unit too, is no fault of the device.
        {R"({"event": "ssd.orphan", "visible": true, "fru": ""})", true, false, true, false, false, {}, FaultEventName::ssd_orphan},
        {R"({"event": "ssd.orphan", "visible": false, "fru": "Rudevu1"})", false, false, false, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Wraps the row's fault as the only member of a page, so each query's answer depends on
        // that fault alone.
        const FaultDictionary faults = page(std::string(R"({"k": )") + c.fault + "}");
        ASSERT_EQ(faults.size(), 1u);
        // The fault's own test already includes visibility: the hidden host.port_init rows expect
        // false here as well as from the dictionary query.
        EXPECT_EQ(faults.at("k").isDeviceFault(), c.device);
        EXPECT_EQ(containsVisibleFault(faults), c.visible);
        EXPECT_EQ(containsDeviceFault(faults), c.device);
        EXPECT_EQ(containsFRUFault(faults), c.fru);
        EXPECT_EQ(containsHostPortFault(faults), c.hostPort);
        EXPECT_EQ(containsNamespaceFault(faults), c.ns);
        // An empty optional equals no slot, so a row without a port demands that all three slots
        // find nothing.
        for (int64_t slot : {1, 2, 3})
            EXPECT_EQ(faultsForPort(faults, slot).has_value(), c.port == slot) << slot;
        // Walks the enumerators by value from 0 to host_register_device. One added after that
        // would not be tried here, so the bound has to move with the enum. A row without an
        // expected event must match none of them.
        for (int e = 0; e <= static_cast<int>(FaultEventName::host_register_device); ++e) {
            const auto event = static_cast<FaultEventName>(e);
            EXPECT_EQ(faultsForEvent(faults, event).has_value(), c.event == event) << rawValue(event);
        }
    }
}

TEST(FaultQueries, AContainerFaultIsAVisibleContainerOrLinkFaultOfNoUnit)
{
    // A container fault has to meet three conditions: it is visible, its event is ns.faulty,
    // ns.unseal or host.port_training, and "fru" is absent. An empty "fru" is present all the
    // same, so it rules the fault out.
    const struct {
        const char* fault;
        bool container;
    } cases[] = {
        {R"({"event": "ns.faulty", "visible": true})", true},
        {R"({"event": "ns.unseal", "visible": true})", true},
        {R"({"event": "host.port_training", "visible": true, "data": 2})", true},
        {R"({"event": "ns.faulty"})", false},
        {R"({"event": "ns.faulty", "visible": false})", false},
        // Naming a unit, even the unnamed one, makes it the unit's fault.
        {R"({"event": "ns.faulty", "visible": true, "fru": ""})", false},
        {R"({"event": "host.port_training", "visible": true, "fru": "Port1"})", false},
        {R"({"event": "host.port_init", "visible": true})", false},
        {R"({"event": "ssd.orphan", "visible": true})", false},
        {R"({"visible": true})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(containsContainerFault(page(std::string(R"({"k": )") + c.fault + "}")), c.container);
    }
    EXPECT_FALSE(containsContainerFault({}));
}

TEST(FaultQueries, ListsTheMatchingFaultsOrNone)
{
    // Faults a and c share a unit and differ only in "sn", b names the unnamed unit, and d is
    // hidden.
    const FaultDictionary faults = page(R"({
        "a": {"event": "ssd.orphan", "visible": true, "fru": "SSD2"},
        "b": {"event": "ssd.orphan", "visible": true, "fru": ""},
        "c": {"event": "ssd.orphan", "visible": true, "fru": "SSD2", "sn": "S2"},
        "d": {"event": "ssd.orphan", "visible": false, "fru": "Rudevu1"}})");
    // Both a and c, since the serial number plays no part in the match. Through value_or, a
    // missing result counts as size 0 and fails the comparison instead of throwing.
    EXPECT_EQ(faultsForFRU(faults, "SSD2").value_or(std::vector<FaultInfo>{}).size(), 2u);
    ASSERT_TRUE(faultsForFRU(faults, ""));
    // front() relies on the query giving no result at all when nothing matches, and never an empty
    // list.
    EXPECT_EQ(faultsForFRU(faults, "")->front().fru, "");
    // Only the hidden fault d names this unit, so there is no result. The next line shows that
    // names match by exact case.
    EXPECT_FALSE(faultsForFRU(faults, "Rudevu1"));
    EXPECT_FALSE(faultsForFRU(faults, "ssd2"));
    // Faults a, b and c: here the unit does not matter, but d is still left out because it is
    // hidden.
    EXPECT_EQ(faultsForEvent(faults, FaultEventName::ssd_orphan).value_or(std::vector<FaultInfo>{}).size(), 3u);
    EXPECT_FALSE(containsVisibleFault({}));
    EXPECT_FALSE(faultsForEvent({}, FaultEventName::ns_faulty));
    // The vectors are compared element by element, so the order of these events is part of what is
    // checked.
    EXPECT_EQ(hostPortEvents(), (std::vector<FaultEventName>{FaultEventName::host_port_tbt, FaultEventName::host_port_init,
                                                              FaultEventName::host_bad_cabling,
                                                              FaultEventName::host_port_training}));
}

TEST(LogFaultManagement, WritesTheCaptureFormOneLevelDeeper)
{
    // Set in another order than they are written: the output puts visible before prio, whatever
    // the order of assignment, and spells medium as "med".
    FaultInfo fault;
    fault.event = "ns.faulty";
    fault.prio = FaultPriority::medium;
    fault.visible = true;
    // Encoding and decoding are not inverses here. Writing puts the dictionary under a "faults"
    // member, while reading takes the top-level object itself as the dictionary.
    const std::string written = json::encode(LogFaultManagement{{{"k", fault}}});
    EXPECT_EQ(written, R"({"faults":{"k":{"event":"ns.faulty","visible":true,"prio":"med"}}})");
    // Read back as a page, that is one member "faults" whose fields are all absent.
    const FaultDictionary again = page(written);
    ASSERT_EQ(keys(again), std::set<std::string>{"faults"});
    // The object read for this key is {"k":{...}}. Its only member, k, is no field of a fault, so
    // it is ignored and nothing is set.
    EXPECT_EQ(again.at("faults"), FaultInfo{});
}

TEST(FaultInfo, WritesPresentFieldsInOrderAndReadsThemBack)
{
    // Compared byte for byte after a round trip, so the text must follow the encoder's field order
    // and its forms: three digits of fraction with Z, no spaces, and the members of "data" in the
    // order they were read.
    const char* text = R"({"event":"ns.faulty","mguid":"M","fguid":"F","ts":"2024-05-01T10:04:30.250Z","inject":false,)"
                       R"("visible":true,"prio":"lo","fru":"SSD1","pn":"QS-G4","sn":"S1","data":{"nsid":3,"msg":"m"}})";
    auto fault = json::decode<FaultInfo>(text);
    ASSERT_TRUE(fault) << fault.error().describe();
    EXPECT_EQ(json::encode(*fault), text);
    // Absent fields are left out and not written as null, so an empty fault gives an empty object.
    EXPECT_EQ(json::encode(FaultInfo{}), "{}");
    EXPECT_EQ(json::encode(FaultInfo{.prio = FaultPriority::high}), R"({"prio":"hi"})");
}

TEST(FaultDataNSFault, ReadsTheDataOfAFaultedContainerExactly)
{
    // nsid is 2^64 - 1, the largest unsigned 64-bit value, which a double would round to 2^64; it
    // comes through only if integers are never turned into floating point. The unknown member "x"
    // must not make the decoding fail.
    const FaultDictionary faults = page(R"({"k": {"event": "ns.faulty", "visible": true, "data":
        {"nsid": 18446744073709551615, "guid": "G", "type": 9007199254740993, "dve": 0, "fsm": 4, "msg": "bad", "x": 1}}})");
    // The typed data is read in two steps: the page keeps "data" as a generic JSON value, and
    // decodeAs turns that into the container's record only when asked.
    auto found = faultsForEvent(faults, FaultEventName::ns_faulty);
    ASSERT_TRUE(found);
    auto data = decodeAs<FaultDataNSFault>(*found->front().data);
    ASSERT_TRUE(data) << data.error().describe();
    EXPECT_EQ(data->nsid, 18446744073709551615ull);
    EXPECT_EQ(data->type, 9007199254740993ull);  // 2^53 + 1: no double holds it
    EXPECT_EQ(data->guid, "G");
    EXPECT_EQ(data->dve, 0u);
    EXPECT_EQ(data->fsm, 4u);
    EXPECT_EQ(data->msg, "bad");
    // Each text is valid JSON, so the first step must succeed and only the typed one refuse: a
    // negative or fractional number for an unsigned field, a number for a string, and values that
    // are no object.
    for (const char* bad : {R"({"nsid": -1})", R"({"nsid": 1.5})", R"({"guid": 3})", "[]", "2"}) {
        auto v = JSONValue::decode(std::string_view(bad));
        ASSERT_TRUE(v) << bad;
        EXPECT_FALSE(decodeAs<FaultDataNSFault>(*v)) << bad;
    }
}

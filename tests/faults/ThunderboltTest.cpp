// The Thunderbolt topology document and the cabling checks over it: which keys a document must
// carry at every level, and which faults which cabling gives, in which order.
#include "faults/thunderbolt/ThunderboltData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quiven;
using Doc = nlohmann::json;

namespace {

// Both keys are filled in because a receptacle that is present needs both: without its speed or
// status the whole document fails to decode.
Doc receptacle(const std::string& status, const std::string& speed)
{
    return {{"receptacle_status_key", status}, {"current_speed_key", speed}};
}

// Lists are built from vectors: a braced list of one JSON value would be that value itself for
// one compiler and a one-element array for another.
Doc list(std::vector<Doc> elements)
{
    // Starting from an array makes an empty list come out as [] and not as null, which would read
    // as an absent key.
    Doc out = Doc::array();
    for (auto& e : elements)
        out.push_back(std::move(e));
    return out;
}

// A device directly on a bus; "Dorvex" is the desktop enclosure. No entries beneath it when
// `beneath` is empty.
Doc item(const std::string& name = "Dorvex", const std::string& upstreamSpeed = "Up to 40 Gb/s",
         Doc receptacle2 = receptacle("receptacle_no_devices", "Up to 40 Gb/s"), std::vector<Doc> beneath = {})
{
    // The two name keys hold different texts, Dorvex and Dorvex device, so a check that compares a
    // whole name cannot be satisfied by the wrong key.
    Doc i = {{"_name", name}, {"device_name_key", name + " device"}, {"vendor_name_key", "quiven"},
              {"receptacle_upstream_ambiguous_tag", receptacle("receptacle_connected", upstreamSpeed)}};
    // A null receptacle leaves the key out altogether, which gives the rows below an enclosure
    // with no second receptacle to judge.
    if (!receptacle2.is_null())
        i["receptacle_2_tag"] = receptacle2;
    if (!beneath.empty())
        i["_items"] = list(std::move(beneath));
    return i;
}

// The uuid is what the domains of chained entries are compared with to find a loop. The items key
// is written even when there are no items, as an empty list, so a test that needs it absent has to
// erase it.
Doc bus(const std::string& uuid, std::vector<Doc> items = {})
{
    return {{"_name", "thunderbolt_bus"}, {"device_name_key", "Host"}, {"vendor_name_key", "Host vendor"},
            {"domain_uuid_key", uuid}, {"receptacle_1_tag", receptacle("receptacle_connected", "Up to 40 Gb/s")},
            {"_items", list(std::move(items))}};
}

// An entry beneath a device on a bus. A domain equal to some bus's uuid makes it the host seen
// again through a cable; with no domain the key is left out.
Doc chained(const std::string& name, std::optional<std::string> domain = std::nullopt)
{
    Doc u = {{"_name", name}, {"device_name_key", name}, {"vendor_name_key", "quiven"}};
    if (domain)
        u["domain_uuid_key"] = *domain;
    return u;
}

Doc topology(std::vector<Doc> buses) { return {{"SPThunderboltDataType", list(std::move(buses))}}; }

// A document with one of every record, each optional key present.
Doc fullDocument()
{
    // The three levels carry different domains, D-1, D-ITEM and D-EXTRA, so a value taken from the
    // wrong level is noticed.
    Doc upstream = chained("Tessuk", "D-EXTRA");
    upstream["_items"] = list({chained("deeper")});  // never read
    Doc i = item("Dorvex", "Up to 40 Gb/s", receptacle("receptacle_connected", "Up to 40 Gb/s"), {upstream});
    i["domain_uuid_key"] = "D-ITEM";
    Doc b = bus("D-1", {i});
    // bus() writes no second receptacle, and it has to be there for the test to remove it or empty
    // it later.
    b["receptacle_2_tag"] = receptacle("receptacle_no_devices", "Up to 40 Gb/s");
    b["receptacle_3_tag"] = Doc::object();  // unknown keys are ignored, whatever they hold
    i["unknown"] = 5;
    return topology({b});
}

// Goes through the text form, since the decoder takes text and the Doc is only a convenient way to
// build it.
json::Result<ThunderboltData> decodeDocument(const Doc& doc) { return json::decode<ThunderboltData>(doc.dump()); }

// An absent result and an empty list look the same here. That a document without buses gives an
// absent result is checked separately, on the optional.
std::vector<std::string> thunderboltEvents(const std::optional<std::vector<FaultInfo>>& faults)
{
    std::vector<std::string> out;
    for (const auto& f : faults.value_or(std::vector<FaultInfo>{}))
        out.push_back(f.event.value_or("?"));
    return out;
}

// A document that does not decode returns a text no row expects, so it cannot pass for one that
// decodes and has no faults.
std::vector<std::string> faultsOf(const Doc& doc)
{
    auto decoded = decodeDocument(doc);
    EXPECT_TRUE(decoded) << decoded.error().describe();
    return decoded ? thunderboltEvents(thunderboltFaults(*decoded)) : std::vector<std::string>{"undecodable"};
}

}  // namespace

TEST(ThunderboltDocument, EveryRequiredKeyAtEveryLevelDecidesWhetherTheDocumentDecodes)
{
    const Doc doc = fullDocument();
    auto whole = decodeDocument(doc);
    ASSERT_TRUE(whole) << whole.error().describe();
    const auto& b = whole->spThunderboltDataType.at(0);
    EXPECT_EQ(b.domainUUIDKey, "D-1");
    ASSERT_TRUE(b.items && b.items->size() == 1);
    EXPECT_EQ(b.items->at(0).domainUUIDKey, "D-ITEM");
    ASSERT_TRUE(b.items->at(0).upstreamItems);
    EXPECT_EQ(b.items->at(0).upstreamItems->at(0).domainUUIDKey, "D-EXTRA");
    // ReceptacleTag takes the speed first and the status second, the reverse of receptacle().
    EXPECT_EQ(b.receptacle2_Tag, (ReceptacleTag{"Up to 40 Gb/s", "receptacle_no_devices"}));

    // JSON pointers, each level built on the one above; 0 picks the first element of a list, so
    // these lead to the first bus, its first device and the first entry beneath that.
    const std::string busPath = "/SPThunderboltDataType/0", itemPath = busPath + "/_items/0";
    const std::string upstreamPath = itemPath + "/_items/0";
    // Keys inside an optional object are required once the object is there: the receptacle tags
    // themselves are in the optional list below, while their speed and status keys are here.
    const std::vector<std::string> required = {
        "/SPThunderboltDataType",
        busPath + "/_name", busPath + "/device_name_key", busPath + "/domain_uuid_key", busPath + "/vendor_name_key",
        busPath + "/receptacle_1_tag/current_speed_key", busPath + "/receptacle_2_tag/receptacle_status_key",
        itemPath + "/_name", itemPath + "/device_name_key", itemPath + "/vendor_name_key",
        itemPath + "/receptacle_2_tag/current_speed_key",
        itemPath + "/receptacle_upstream_ambiguous_tag/current_speed_key",
        upstreamPath + "/_name", upstreamPath + "/device_name_key", upstreamPath + "/vendor_name_key",
    };
    const std::vector<std::string> optional = {
        busPath + "/_items", busPath + "/receptacle_1_tag", busPath + "/receptacle_2_tag",
        itemPath + "/_items", itemPath + "/domain_uuid_key", itemPath + "/receptacle_2_tag",
        itemPath + "/receptacle_upstream_ambiguous_tag", upstreamPath + "/domain_uuid_key", upstreamPath + "/_items",
    };
    for (const auto& path : required) {
        // Two fresh copies for each path, one losing the key and the other holding null in its
        // place. Each differs from the full document at one spot, so a refusal can only be due to
        // that key.
        Doc missing = doc, null = doc;
        // Erasing needs the object that holds the key: for the bus's _name that is the parent
        // /SPThunderboltDataType/0, from which the last part, _name, is removed. For the top key
        // the parent is the document itself.
        missing.at(Doc::json_pointer(path).parent_pointer()).erase(Doc::json_pointer(path).back());
        null[Doc::json_pointer(path)] = nullptr;
        EXPECT_FALSE(decodeDocument(missing)) << "without " << path;
        EXPECT_FALSE(decodeDocument(null)) << "null " << path;
    }
    for (const auto& path : optional) {
        Doc missing = doc, null = doc;
        missing.at(Doc::json_pointer(path).parent_pointer()).erase(Doc::json_pointer(path).back());
        // For an optional key, null has the same effect as leaving it out: the document still
        // decodes.
        null[Doc::json_pointer(path)] = nullptr;
        EXPECT_TRUE(decodeDocument(missing)) << "without " << path;
        EXPECT_TRUE(decodeDocument(null)) << "null " << path;
    }
    // Wrong kinds: a number for a text, an object for a list, anywhere.
    for (const auto& [path, value] : std::vector<std::pair<std::string, Doc>>{
             {busPath + "/_name", 1}, {itemPath + "/device_name_key", true}, {busPath + "/_items", Doc::object()},
             {"/SPThunderboltDataType", Doc::object()}, {upstreamPath + "/domain_uuid_key", 7}}) {
        Doc wrong = doc;
        wrong[Doc::json_pointer(path)] = value;
        EXPECT_FALSE(decodeDocument(wrong)) << path << " = " << value.dump();
    }
    // The top level must be an object that holds the list of buses, so a bare array, an object
    // without the key and an empty text are all refused.
    EXPECT_FALSE(json::decode<ThunderboltData>("[]"));
    EXPECT_FALSE(json::decode<ThunderboltData>("{}"));
    EXPECT_FALSE(json::decode<ThunderboltData>(""));
}

TEST(ThunderboltDocument, EmptyTopologyAndBusesWithAndWithoutItems)
{
    auto none = json::decode<ThunderboltData>(R"({"SPThunderboltDataType": []})");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->spThunderboltDataType.empty());
    // No buses means no result at all, not an empty list of faults.
    EXPECT_EQ(thunderboltFaults(*none), std::nullopt);

    Doc withoutItems = bus("D-1");
    withoutItems.erase("_items");
    auto buses = decodeDocument(topology({withoutItems, bus("D-2")}));
    ASSERT_TRUE(buses);
    // An absent items key and an empty list stay distinct after decoding: the first bus has no
    // value, the second an empty list.
    EXPECT_FALSE(buses->spThunderboltDataType[0].items.has_value());
    ASSERT_TRUE(buses->spThunderboltDataType[1].items.has_value());
    EXPECT_TRUE(buses->spThunderboltDataType[1].items->empty());
}

// Each row compares the full list of events, so a missing, extra or swapped fault fails it. The
// last row fixes the order across checks: one cabling fault, the shared bus, the other cabling
// fault, then the slow link. As both cabling checks raise host.bad_cabling, the texts do not show
// which of the two comes first.
TEST(ThunderboltChecks, CablingGivesTheseFaultsInThisOrder)
{
    // Two empty receptacles that differ in speed alone: beneath a Dorvex the 20 Gb/s one gives
    // host.bad_cabling and the 40 Gb/s one gives nothing. A connected receptacle at 20 Gb/s gives
    // nothing either, so the status and the speed both count.
    const Doc slow = receptacle("receptacle_no_devices", "Up to 20 Gb/s");
    const Doc openFull = receptacle("receptacle_no_devices", "Up to 40 Gb/s");
    struct Row {
        const char* what;
        Doc doc;
        std::vector<std::string> events;
    };
    // Rules the rows pin down: an enclosure counts when it sits directly on a bus and is named
    // exactly Dorvex. A chained entry is a loop when its domain is the uuid of any bus in the
    // document, so D-2 beneath D-1 counts and D-9 does not, and two matching entries beneath one
    // enclosure still give one fault. The upstream link is judged once for each bus, on its first
    // enclosure: a second one at 20 Gb/s adds no training fault, while slow links on two buses
    // give two.
    const std::vector<Row> rows = {
        {"no desktop enclosure anywhere",
         topology({bus("D-1", {item("Tessuk", "Up to 10 Gb/s", slow, {chained("x", "D-1")})}), bus("D-2")}), {}},
        {"one enclosure, cabled well", topology({bus("D-1", {item()})}), {}},
        {"two enclosures on one bus: one shared-bus fault, only the first asked about its link",
         topology({bus("D-1", {item("Dorvex"), item("Dorvex", "Up to 20 Gb/s")})}), {"host.port_tbt"}},
        {"two enclosures on two buses", topology({bus("D-1", {item()}), bus("D-2", {item()})}), {}},
        {"a slow upstream link on each of two buses",
         topology({bus("D-1", {item("Dorvex", "Up to 20 Gb/s")}), bus("D-2", {item("Dorvex", "10 Gb/s")})}),
         {"host.port_training", "host.port_training"}},
        {"an enclosure chained behind another device is not on the bus",
         topology({bus("D-1", {item("Tessuk", "Up to 40 Gb/s", nullptr, {chained("Dorvex")})})}), {}},
        {"looped back into its own bus", topology({bus("D-1", {item("Dorvex", "Up to 40 Gb/s", nullptr,
                                                                     {chained("Host", "D-1"), chained("Host", "D-1")})})}),
         {"host.bad_cabling"}},
        {"looped into another bus of the host",
         topology({bus("D-1", {item("Dorvex", "Up to 40 Gb/s", nullptr, {chained("Host", "D-2")})}), bus("D-2")}),
         {"host.bad_cabling"}},
        {"a domain that is no bus of this host",
         topology({bus("D-1", {item("Dorvex", "Up to 40 Gb/s", nullptr, {chained("Other", "D-9")})})}), {}},
        {"an empty receptacle 2 at full speed", topology({bus("D-1", {item("Dorvex", "Up to 40 Gb/s", openFull)})}), {}},
        {"an empty receptacle 2 below full speed", topology({bus("D-1", {item("Dorvex", "Up to 40 Gb/s", slow)})}),
         {"host.bad_cabling"}},
        {"a connected receptacle 2 below full speed",
         topology({bus("D-1", {item("Dorvex", "Up to 40 Gb/s", receptacle("receptacle_connected", "20 Gb/s"))})}), {}},
        {"no receptacle 2 and no upstream tag", topology({bus("D-1", {[] {
                                                              Doc i = item("Dorvex", "", nullptr);
                                                              // item() writes the upstream tag in any case, so it
                                                              // has to be erased here. With neither tag there is
                                                              // no speed to judge, and that must not count as a
                                                              // slow link.
                                                              i.erase("receptacle_upstream_ambiguous_tag");
                                                              return i;
                                                          }()})}),
         {}},
        {"speed and status texts are matched with their case",
         topology({bus("D-1", {item("dorvex", "Up to 20 Gb/s", slow)}),
                   bus("D-2", {item("Dorvex", "up to 40 gb/s", receptacle("receptacle_NO_DEVICES", "x"))})}),
         {"host.port_training"}},
        {"both cabling checks", topology({bus("D-1", {item("Dorvex", "Up to 40 Gb/s", slow, {chained("Host", "D-1")})})}),
         {"host.bad_cabling", "host.bad_cabling"}},
        {"everything at once on one bus",
         topology({bus("D-1", {item("Dorvex", "Up to 20 Gb/s", slow, {chained("Host", "D-1")}), item("Dorvex")})}),
         {"host.bad_cabling", "host.port_tbt", "host.bad_cabling", "host.port_training"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(faultsOf(row.doc), row.events) << row.what;
}

TEST(ThunderboltChecks, FaultsAreVisibleMediumHostFaultsWithoutDataOrDevice)
{
    // This cabling gives two different events, the shared bus and the first enclosure's 20 Gb/s
    // link, so the common members are checked on the results of two separate checks.
    auto decoded = decodeDocument(topology({bus("D-1", {item("Dorvex", "Up to 20 Gb/s"), item("Dorvex")})}));
    ASSERT_TRUE(decoded);
    // Taken after decoding and before the checks run, as the earliest time a fault may carry.
    const auto before = DateClock::now();
    auto faults = thunderboltFaults(*decoded);
    ASSERT_TRUE(faults);
    ASSERT_EQ(faults->size(), 2u);
    for (const auto& f : *faults) {
        EXPECT_EQ(f.visible, true);
        EXPECT_EQ(f.inject, false);
        EXPECT_EQ(f.prio, FaultPriority::medium);
        // Stops the test here if the time is absent, because the next line dereferences it.
        ASSERT_TRUE(f.ts);
        EXPECT_GE(*f.ts, before);
        EXPECT_FALSE(f.data || f.fguid || f.mguid || f.fru || f.pn || f.sn);
    }
}

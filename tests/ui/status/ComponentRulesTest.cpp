// The component tables' and the enclosure picture's rules: display names, the orders of unit
// names, size texts, the resilver test, the buttons' corners and the looks the device's records
// give the buttons.
#include "faults/FaultInfo.h"
#include "logpages/LogPortInfo.h"
#include "logpages/LogTherm.h"
#include "ui/status/ComponentRules.h"
#include "ui/status/DevicePictureRules.h"

#include <gtest/gtest.h>

namespace component_rules_test {

using namespace quiven;

namespace {

// Sets only the given fields and leaves the rest at their defaults. The slot goes into data as a
// JSON number, and only when given, so a fault without one keeps data untouched.
FaultInfo fault(std::optional<std::string> fru, std::optional<bool> visible, std::optional<double> slot = std::nullopt)
{
    FaultInfo f;
    f.fru = std::move(fru);
    f.visible = visible;
    if (slot)
        f.data = JSONValue(*slot);
    return f;
}

// The defaults describe a running port with its link up and no loop, so a test entry spells out
// only what departs from that. The name stays unset; tests that need one assign it afterwards.
PortInfo port(std::optional<int64_t> slot, std::optional<std::string> state = "PS_QRUN", std::optional<std::string> tbt = "S0",
              std::optional<bool> loop = std::nullopt)
{
    PortInfo p;
    p.slot = slot;
    p.state = std::move(state);
    p.tbt = std::move(tbt);
    p.loop = loop;
    return p;
}

}  // namespace

TEST(ComponentRules, DisplayNameHasABlankAfterTheThirdCharacter)
{
    // The blank goes in by position, not before the first digit, which is why "Rudevu" becomes
    // "Rud evu". Exactly three characters still get a trailing blank, fewer stay as they are, and
    // a missing name gives an empty text. "Äöü1" shows that characters are counted and not UTF-8
    // bytes, of which its three letters take six.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"Fan1", "Fan 1"}, {"Fan10", "Fan 10"}, {"SSD12", "SSD 12"}, {"Rudevu", "Rud evu"}, {"Fan", "Fan "},
        {"Fa", "Fa"},      {"F", "F"},          {"", ""},            {std::nullopt, ""},    {"Äöü1", "Äöü 1"}};
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(componentDisplayName(name), shown) << name.value_or("(none)");
}

TEST(ComponentRules, UnitNamesAndTheirOrders)
{
    LogFRU frus;
    // "fan1" and "Battery" must fall out of the fan list: the search minds upper and lower case.
    // "Fan3x" stays in, since containing the text is enough.
    for (const char* n : {"Fan2", "Fan10", "fan1", "Fan3x", "SSD10", "SSD2", "SSD1", "Battery"})
        frus.frus[n] = {};
    auto fans = frusContaining(frus, "Fan");
    ASSERT_TRUE(fans);
    // The plain order compares character by character, so "Fan10" comes before "Fan2" because '1'
    // is less than '2'.
    sortPlain(*fans);
    EXPECT_EQ(*fans, (std::vector<std::string>{"Fan10", "Fan2", "Fan3x"}));
    auto ssds = frusContaining(frus, "SSD");
    ASSERT_TRUE(ssds);
    // Here digit runs count by their value, so 2 goes before 10.
    sortNumeric(*ssds);
    EXPECT_EQ(*ssds, (std::vector<std::string>{"SSD1", "SSD2", "SSD10"}));
    // A missing page and a page without a matching unit are told apart: the first gives no list,
    // the second an empty one.
    EXPECT_FALSE(frusContaining(std::nullopt, "Fan"));
    EXPECT_TRUE(frusContaining(LogFRU{}, "Fan")->empty());

    // "SSD1" and "SSD01" have the same number, and the shorter spelling goes first. Without such a
    // tie-break two different names would count as equal. A name that is the beginning of another
    // also goes first, as "SSD" before "SSD1".
    const std::pair<const char*, const char*> less[] = {{"SSD2", "SSD10"}, {"SSD9", "SSD10"}, {"A", "B"},
                                                        {"SSD", "SSD1"},   {"SSD1", "SSD01"}, {"SSD1a", "SSD1b"}};
    for (const auto& [a, b] : less) {
        // Each pair is tried both ways round, since a comparison used for sorting must never hold
        // in both directions.
        EXPECT_TRUE(numericLess(a, b)) << a << " < " << b;
        EXPECT_FALSE(numericLess(b, a)) << b << " < " << a;
    }
    // A name is not less than itself, which sorting needs as well.
    EXPECT_FALSE(numericLess("SSD3", "SSD3"));
}

TEST(ComponentRules, SizeTextOfAPartNumber)
{
    // The text comes from the last piece between dashes that is not empty, so "QS-G4-4T-" still
    // gives "4 TB". A unit is split off only after whole digits: "2T" becomes "2 TB" and "960G"
    // becomes "960 GB", while "4.5T", "ABC" and a lone "T" are shown unchanged. With nothing but
    // dashes there is no text at all.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"QS-G4-2T", "2 TB"}, {"QS-G4-960G", "960 GB"}, {"QS-G4-8T", "8 TB"}, {"QS-ABC", "ABC"}, {"QS-G4-4T-", "4 TB"},
        {"T", "T"},           {"QS-4.5T", "4.5T"},      {"---", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& [pn, text] : cases)
        EXPECT_EQ(ssdSizeText(pn), text) << pn.value_or("(none)");
}

TEST(ComponentRules, PortSlotsByColumn)
{
    // Slots are swapped within each pair of columns: columns 0 and 1 hold slots 2 and 1, columns 2
    // and 3 hold slots 4 and 3. A column outside 0 to 3 has no slot.
    EXPECT_EQ(portSlotForColumn(0), 2);
    EXPECT_EQ(portSlotForColumn(1), 1);
    EXPECT_EQ(portSlotForColumn(2), 4);
    EXPECT_EQ(portSlotForColumn(3), 3);
    EXPECT_FALSE(portSlotForColumn(4));
    EXPECT_FALSE(portSlotForColumn(-1));
}

TEST(ComponentRules, AScrubResilversTheSSDsItListsSoWhileNotIdle)
{
    ScrubInfo scrub;
    scrub.state = JobState::busy;
    scrub.info = JobInfoScrub{};
    // Two SSDs in one scrub with different types show that the answer depends on the SSD's own
    // entry and not on the scrub as a whole.
    scrub.info->devices = JobInfoScrubDevices{{{"SSD3", JobInfoScrubType::resilver}, {"SSD4", JobInfoScrubType::restripe}}};
    EXPECT_TRUE(scrubResilvers(scrub, "SSD3"));
    EXPECT_FALSE(scrubResilvers(scrub, "SSD4"));
    // The key is compared exactly, so a different case finds no entry.
    EXPECT_FALSE(scrubResilvers(scrub, "ssd3"));
    EXPECT_FALSE(scrubResilvers(scrub, std::nullopt));
    // The starting and ending states count like busy. Only idle and a missing state, checked next,
    // turn the answer to false for the same device list.
    for (JobState s : {JobState::init, JobState::fini})
        EXPECT_TRUE(scrubResilvers(ScrubInfo{scrub.jobid, s, scrub.info}, "SSD3"));
    EXPECT_FALSE(scrubResilvers(ScrubInfo{scrub.jobid, JobState::idle, scrub.info}, "SSD3"));
    EXPECT_FALSE(scrubResilvers(ScrubInfo{scrub.jobid, std::nullopt, scrub.info}, "SSD3"));
    EXPECT_FALSE(scrubResilvers(ScrubInfo{}, "SSD3"));
}

TEST(DevicePictureRules, ButtonCornersOfTheEnclosure)
{
    const auto configs = dorvexButtonConfigs();
    ASSERT_EQ(configs.size(), 19u);
    // The frames come back in the order of the list: indexes 0 to 2 are the fans, 3 to 14 the SSDs
    // and 15 to 18 the ports. The index-based size checks below rely on this.
    const auto frames = layoutButtons(configs);
    std::vector<std::pair<double, double>> corners;
    for (const auto& f : frames)
        corners.emplace_back(f.x, f.y);
    std::vector<std::pair<double, double>> expected{{22, 7}, {58, 7}, {94, 7}};
    // The SSDs fill the left column from top to bottom before the right one starts, with 20
    // between rows.
    for (double y : {39, 59, 79, 99, 119, 139})
        expected.emplace_back(9, y);
    for (double y : {39, 59, 79, 99, 119, 139})
        expected.emplace_back(80, y);
    for (double x : {21, 49, 77, 105})
        expected.emplace_back(x, 197);
    EXPECT_EQ(corners, expected);
    EXPECT_EQ(frames[3].width, 51);
    EXPECT_EQ(frames[3].height, 16);
    EXPECT_EQ(frames[15].width, 16);
    EXPECT_EQ(frames[15].height, 22);
    // Each kind is laid out by itself, whatever the order of the list.
    std::vector<picture::ButtonConfig> reversed(portButtonConfigs());
    reversed.insert(reversed.end(), fanButtonConfigs().begin(), fanButtonConfigs().end());
    // With the four ports first, index 5 is the second fan. It keeps x 58, the same as at index 1
    // of the full list.
    EXPECT_EQ(layoutButtons(reversed)[5].x, 58);
    EXPECT_TRUE(layoutButtons({}).empty());
}

TEST(DevicePictureRules, ImageNamesOfTheStyles)
{
    EXPECT_EQ(buttonImageNames(DeviceButtonStyle::ssdLeft).selectedFault, "ssd-l_fail-sel");
    EXPECT_EQ(buttonImageNames(DeviceButtonStyle::ssdRight).fault, "ssd-r_fail");
    EXPECT_EQ(buttonImageNames(DeviceButtonStyle::fan).selected, "fan-sel");
    // A port has no separate selected name for its fault: the text ends in "_err" without the
    // "-sel" that the SSD style adds.
    EXPECT_EQ(buttonImageNames(DeviceButtonStyle::port).selectedFault, "tbt-port_err");
}

TEST(DevicePictureRules, FanFaultsNameTheThermalPagesFans)
{
    LogTherm therm;
    therm.Fan1 = FanInfo{};
    therm.Fan1->name = "Fan1";
    therm.Fan2 = FanInfo{};
    therm.Fan2->name = "Fan2";
    therm.Fan3 = FanInfo{};  // no name
    // Only the first fault may mark a fan. Both faults on Fan1 fail the visibility test, one being
    // false and the other unset.
    FaultDictionary faults{{"a", fault("Fan2", true)}, {"b", fault("Fan1", false)}, {"c", fault("Fan1", std::nullopt)}};
    // The result holds indexes counted from zero, so Fan2 is reported as 1. The nameless third fan
    // matches no fault.
    EXPECT_EQ(faultedFans(therm, faults), std::vector<int>{1});
    EXPECT_TRUE(faultedFans(therm, {}).empty());
}

TEST(DevicePictureRules, SSDLooksSkipLoopsAndEntriesWithoutSlot)
{
    LogPortInfo ports;
    ports.portinfos["SSD3"] = port(3);
    ports.portinfos["SSD3"].name = "SSD3";
    ports.portinfos["SSD9"] = port(9);
    ports.portinfos["SSD9"].name = "SSD9";
    // A loop entry gets no look even though it has a slot and a visible fault.
    ports.portinfos["SSD4"] = port(4, "PS_QRUN", "S0", true);
    ports.portinfos["SSD5"] = port(std::nullopt);
    ports.portinfos["disk7"] = port(7);
    ports.portinfos["disk7"].name = "SSD7";
    const FaultDictionary faults{{"a", fault("SSD3", true)}, {"b", fault("SSD9", true)}, {"c", fault("SSD4", true)},
                                 {"d", fault("SSD7", true)}};
    std::vector<std::pair<std::string, std::string>> mismatched;
    // The callback receives the entry's key first and its differing name second. It only reports:
    // disk7 still gets its look.
    const auto looks = ssdButtonLooks(ports, faults, [&](const std::string& k, const std::string& n) { mismatched.emplace_back(k, n); });
    std::vector<std::pair<int, bool>> got;
    for (const auto& l : looks)
        got.emplace_back(l.index, l.fault);
    // In the page's order: SSD3, SSD9, disk7 (by its key, so SSD7's fault does not mark it).
    EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{2, true}, {8, true}, {6, false}}));
    EXPECT_EQ(mismatched, (std::vector<std::pair<std::string, std::string>>{{"disk7", "SSD7"}}));
}

TEST(DevicePictureRules, PortLooksFollowStateLinkAndFaults)
{
    LogPortInfo ports;
    ports.portinfos["tb1"] = port(1);                        // running: button 2, enabled
    ports.portinfos["tb2"] = port(2, "PS_LINK");             // not running: button 1, disabled
    ports.portinfos["tb3"] = port(3);                        // faulted: button 4, disabled
    ports.portinfos["tb4"] = port(4, "PS_QRUN", "S3");       // link down: button 3, disabled
    ports.portinfos["tb5"] = port(5);                        // no such button
    ports.portinfos["tb6"] = port(std::nullopt);             // no slot
    ports.portinfos["tb7"] = port(1, std::nullopt);          // no state
    ports.portinfos["tb8"] = port(1, "PS_QRUN", "S0", true); // loop
    int asked = 0;
    const auto faults = [&]() -> std::optional<FaultDictionary> {
        ++asked;
        return FaultDictionary{{"a", fault(std::nullopt, true, 3)}, {"b", fault(std::nullopt, false, 1)}};
    };
    std::vector<std::tuple<int, bool, bool>> got;
    // The look's index is the button's column, the reverse of portSlotForColumn: slot 1 gives
    // index 1, slot 2 gives 0, slot 3 gives 3 and slot 4 gives 2. Ports are matched with faults by
    // the slot in the fault's data, as these faults name no unit. The hidden fault on slot 1
    // therefore leaves index 1 enabled and unmarked.
    for (const auto& l : portButtonLooks(ports, faults))
        got.emplace_back(l.index, l.fault, l.enabled);
    EXPECT_EQ(got, (std::vector<std::tuple<int, bool, bool>>{{1, false, true}, {0, false, false}, {3, true, false}, {2, false, false}}));
    // The faults are fetched anew for an entry with a slot and a state that is no loop. That is
    // tb1 to tb5, so tb5 costs a call although it ends up without a button.
    EXPECT_EQ(asked, 5);
    // Having no fault dictionary at all drops no button.
    EXPECT_EQ(portButtonLooks(ports, [] { return std::optional<FaultDictionary>(); }).size(), 4u);
}

}  // namespace component_rules_test

// The Status tab's decisions: the view of each model, the selector's order, the refresh's step
// for every pair of device list and selection, the fault button and the cloud-account elements.
#include "ui/status/StatusRules.h"

#include "foundation/DisplayNames.h"

#include <gtest/gtest.h>

using quiven::CloudElements;
using quiven::DeviceType;
using quiven::DisplayData;
using quiven::FaultButtonFacts;
using quiven::FaultDictionary;
using quiven::FaultInfo;
using quiven::SelectionStep;
using quiven::StatusViews;
using quiven::cloudElements;
using quiven::defaultSelection;
using quiven::displayNameLess;
using quiven::faultButtonShown;
using quiven::firstSelection;
using quiven::invalidGUID;
using quiven::selectionStep;
using quiven::sortDisplayOrder;

namespace {

// Gives each name the identifier "G" plus its position in the argument, so devices({"A", "B"})
// yields G0 and G1. The selections "G0" and "G1" in the cases below rest on this numbering, and
// "X" is an identifier that it can't produce.
std::vector<DisplayData> devices(std::initializer_list<const char*> names)
{
    std::vector<DisplayData> out;
    int i = 0;
    for (const char* n : names)
        out.push_back({"G" + std::to_string(i++), n});
    return out;
}

std::vector<std::string> names(const std::vector<DisplayData>& order)
{
    std::vector<std::string> out;
    for (const auto& d : order)
        out.push_back(d.deviceName);
    return out;
}

// A dictionary with a single visible fault under the key "k". Leaving out the second argument
// makes a fault that names no unit, which the fault button's cases treat differently from one that
// does.
FaultDictionary faults(const char* event, std::optional<std::string> fru = std::nullopt)
{
    FaultInfo f;
    f.event = event;
    f.visible = true;
    f.fru = std::move(fru);
    return {{"k", f}};
}

}  // namespace

TEST(StatusRules, EachModelGetsItsViewAndAnUnknownOneTheDesktopView)
{
    EXPECT_EQ(StatusViews::forDevice(DeviceType::dorvex, "A"), StatusViews::dorvexStatusView("A"));
    EXPECT_EQ(StatusViews::forDevice(DeviceType::tessuk, "A"), StatusViews::tessukStatusView("A"));
    EXPECT_EQ(StatusViews::forDevice(DeviceType::unknown, "A"), StatusViews::dorvexStatusView("A"));
    // The identifier takes part in the comparison, so two devices of one model have different
    // views.
    EXPECT_NE(StatusViews::dorvexStatusView("A"), StatusViews::dorvexStatusView("B"));
    EXPECT_NE(StatusViews::dorvexStatusView("A"), StatusViews::tessukStatusView("A"));
    EXPECT_EQ(StatusViews::allDevicesStatusView(), StatusViews::allDevicesStatusView());
}

TEST(StatusRules, NamesSortByCodePointsAfterComposition)
{
    // The second row tells a code point order from one that ignores case: "B" (0x42) comes before
    // "a" (0x61). Digits aren't read as numbers, so "Lab 10" comes before "Lab 9" because "1" is
    // less than "9". In the accented row the first letter counts as U+00E9, after "z" (U+007A);
    // compared uncomposed, its plain "e" would put it before "zoo".
    const struct {
        std::vector<DisplayData> in;
        std::vector<std::string> out;
    } cases[] = {
        {devices({"beta", "Alpha"}), {"Alpha", "beta"}},
        {devices({"alpha", "Beta"}), {"Beta", "alpha"}},
        {devices({"Studio", "Field", "Lab"}), {"Field", "Lab", "Studio"}},
        // "é" composed and decomposed are one name, after "e" and "z".
        {devices({"e\xCC\x81t\xC3\xA9", "zoo", "eta"}), {"eta", "zoo", "e\xCC\x81t\xC3\xA9"}},
        {devices({"Lab 10", "Lab 9"}), {"Lab 10", "Lab 9"}},
        {devices({}), {}},
    };
    // Taken by value, because the table is const and the sort works in place.
    for (auto c : cases) {
        sortDisplayOrder(c.in);
        EXPECT_EQ(names(c.in), c.out);
    }
    // Neither spelling is less than the other, so the order treats them as equal although their
    // bytes differ.
    EXPECT_FALSE(displayNameLess("\xC3\xA9", "e\xCC\x81"));
    EXPECT_FALSE(displayNameLess("e\xCC\x81", "\xC3\xA9"));
}

TEST(StatusRules, ARefreshSettlesEveryListAndSelection)
{
    // As a selection, this identifier stands for the all-devices list. The cases accept it with
    // two devices; with one or none, the step falls back to the first device.
    const std::string all = invalidGUID();
    const auto none = devices({});
    const auto one = devices({"A"});
    const auto two = devices({"A", "B"});
    const struct {
        // A reference, so the rows share the three lists above, which live until the test ends.
        const std::vector<DisplayData>& order;
        std::optional<std::string> current;
        SelectionStep step;
    } cases[] = {
        {none, std::nullopt, SelectionStep::selectDefaultDevice},
        {none, "G0", SelectionStep::selectFirstDevice},
        {none, all, SelectionStep::selectFirstDevice},
        {one, std::nullopt, SelectionStep::selectDefaultDevice},
        {one, "G0", SelectionStep::showListedDevice},
        {one, all, SelectionStep::selectFirstDevice},
        {one, "X", SelectionStep::selectFirstDevice},
        {two, std::nullopt, SelectionStep::selectDefaultDevice},
        {two, all, SelectionStep::showAllDevices},
        {two, "G1", SelectionStep::showListedDevice},
        {two, "X", SelectionStep::selectFirstDevice},
    };
    // The message gives the list's size and the selection, which together identify the failing
    // row.
    for (const auto& c : cases)
        EXPECT_EQ(selectionStep(c.order, c.current), c.step) << c.order.size() << " " << c.current.value_or("none");

    // The two fallbacks differ once there are several devices: the default is the all-devices
    // list, while the first selection is G0. With an empty list both have no value, so a step such
    // as selectFirstDevice may find nothing to select.
    EXPECT_EQ(defaultSelection(none), std::nullopt);
    EXPECT_EQ(defaultSelection(one), "G0");
    EXPECT_EQ(defaultSelection(two), all);
    EXPECT_EQ(firstSelection(none), std::nullopt);
    EXPECT_EQ(firstSelection(two), "G0");
}

TEST(StatusRules, TheFaultButtonShowsForRecoveryContainerFaultsAndDifferingDriversUnlessHidden)
{
    const auto container = faults("ns.faulty");
    const auto unit = faults("fan.stall", "Fan2");
    // Each row's facts are about device "D", so this list hides the button's device and the next
    // one hides a different device.
    const std::vector<std::string> hidden{"D"};
    const std::vector<std::string> others{"E"};
    const struct {
        const char* what;
        // Filled by position: the device, its faults, the two driver versions, the recovery flag
        // and the devices whose faults are hidden. An unknown version doesn't count as a
        // difference, as the row with one version shows.
        FaultButtonFacts facts;
        bool shown;
    } cases[] = {
        {"nothing", {"D", std::nullopt, "1.2", "1.2", false, std::nullopt}, false},
        {"recovery", {"D", std::nullopt, "1.2", "1.2", true, std::nullopt}, true},
        {"recovery, no versions", {"D", std::nullopt, std::nullopt, std::nullopt, true, std::nullopt}, true},
        {"container fault", {"D", container, "1.2", "1.2", std::nullopt, std::nullopt}, true},
        {"unit fault only", {"D", unit, "1.2", "1.2", false, std::nullopt}, false},
        {"differing drivers", {"D", std::nullopt, "1.2", "1.3", false, std::nullopt}, true},
        {"one version unknown", {"D", std::nullopt, std::nullopt, "1.3", false, std::nullopt}, false},
        {"recovery but hidden", {"D", std::nullopt, "1.2", "1.2", true, hidden}, false},
        {"container fault but hidden", {"D", container, "1.2", "1.2", false, hidden}, false},
        {"differing drivers but hidden", {"D", std::nullopt, "1.2", "1.3", false, hidden}, false},
        {"another device hidden", {"D", container, "1.2", "1.2", false, others}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(faultButtonShown(c.facts), c.shown) << c.what;
}

TEST(StatusRules, CloudElementsFollowTheSignInAndHideForPasskeysAndLists)
{
    const struct {
        bool signedIn;
        std::optional<bool> passkey;
        bool all;
        bool noDevices;
        // True means that the element is hidden. Signing in swaps the last two flags, from {false,
        // false, true} to {false, true, false}; a passkey, the all-devices list or an empty device
        // list hides all three, whether signed in or not.
        CloudElements hidden;
    } cases[] = {
        {false, false, false, false, {false, false, true}},
        {true, false, false, false, {false, true, false}},
        {false, std::nullopt, false, false, {false, false, true}},
        {false, true, false, false, {true, true, true}},
        {true, true, false, false, {true, true, true}},
        {true, std::nullopt, true, false, {true, true, true}},
        {false, std::nullopt, false, true, {true, true, true}},
    };
    for (const auto& c : cases) {
        const auto e = cloudElements(c.signedIn, c.passkey, c.all, c.noDevices);
        // An unknown passkey prints as 0, like false, so the first and third rows give the same
        // message, 0000.
        EXPECT_EQ(e, c.hidden) << c.signedIn << c.passkey.value_or(false) << c.all << c.noDevices;
    }
}

/*
 * Checks the model behind the status menu without a device, a tray or an event loop: plain values
 * go in through its setters and the derived titles, badges, icon name and tooltip are read back.
 * Device badges are computed by the free function deviceBadges from the recovery firmware flag and
 * the fault map, so they are tested apart from the model. Each test builds its own model, and the
 * steps within a test follow on from the state the earlier steps left.
 */
#include "apps/status/StatusMenuModel.h"

#include "faults/FaultInfo.h"
#include "security/JSONValue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace quiven;
using quiven::status::DeviceBadges;
using quiven::status::StatusDevice;
using quiven::status::StatusMenuModel;

namespace {

// Builds a fault from the fields these tests vary. With the defaults, fru and data stay absent
// rather than empty, a difference the badge cases depend on.
FaultInfo fault(const char* event, bool visible, std::optional<std::string> fru = std::nullopt,
                std::optional<JSONValue> data = std::nullopt)
{
    FaultInfo f;
    f.event = event;
    f.visible = visible;
    f.fru = std::move(fru);
    f.data = std::move(data);
    return f;
}

// Keeps the model's order, so one comparison checks the sorting and the number of entries
// together.
std::vector<std::string> titles(const StatusMenuModel& model)
{
    std::vector<std::string> out;
    for (const auto& item : model.deviceItems())
        out.push_back(item.title);
    return out;
}

}  // namespace

// Usage follows the ns.* events and status follows faults that carry a fru, so ns.faulty on ssd1
// sets both. Invisible faults count for nothing, even with a fru.
TEST(StatusMenuModel, DeviceBadgesFollowRecoveryFirmwareAndVisibleFaults)
{
    struct Case {
        const char* name;
        bool dfu;
        // Absent and empty maps are separate cases, and both must give no badge.
        std::optional<FaultDictionary> faults;
        DeviceBadges expected;  // item, usage, status
    };
    // The last rule gives status to a device that has a visible fault but no other badge. A port
    // training fault with the text "port 2" alone therefore yields {true, false, true}; beside
    // ns.unseal, usage is already set, the rule does not apply, and the result is {true, true,
    // false}.
    const std::vector<Case> cases = {
        {"nothing", false, std::nullopt, {false, false, false}},
        {"recovery firmware, no faults", true, std::nullopt, {true, false, true}},
        {"empty faults map", false, FaultDictionary{}, {false, false, false}},
        {"only invisible faults", false, FaultDictionary{{"a", fault("ns.unseal", false)}, {"b", fault("host.bad_cabling", false, "fan")}},
         {false, false, false}},
        {"only ns.unseal", false, FaultDictionary{{"a", fault("ns.unseal", true)}}, {true, true, false}},
        {"only ns.faulty", false, FaultDictionary{{"a", fault("ns.faulty", true)}}, {true, true, false}},
        {"host.bad_cabling without fru", false, FaultDictionary{{"a", fault("host.bad_cabling", true)}}, {true, false, true}},
        {"a unit's fault", false, FaultDictionary{{"a", fault("ns.faulty", true, "ssd1")}}, {true, true, true}},
        {"unsealed container and a bad cable", false,
         FaultDictionary{{"a", fault("ns.unseal", true)}, {"b", fault("host.bad_cabling", true)}}, {true, true, true}},
        // A port's link fault named in words badges only through the last rule.
        {"named port training alone", false,
         FaultDictionary{{"a", fault("host.port_training", true, std::nullopt, JSONValue(std::string("port 2")))}},
         {true, false, true}},
        {"named port training beside an unsealed container", false,
         FaultDictionary{{"a", fault("host.port_training", true, std::nullopt, JSONValue(std::string("port 2")))},
                         {"b", fault("ns.unseal", true)}},
         {true, true, false}},
        {"recovery firmware and ns.unseal", true, FaultDictionary{{"a", fault("ns.unseal", true)}}, {true, true, true}},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(status::deviceBadges(c.dfu, c.faults), c.expected) << c.name;
}

TEST(StatusMenuModel, DevicesAreSortedByPlainTextAndRebuiltEachTime)
{
    StatusMenuModel model;
    EXPECT_TRUE(model.deviceItems().empty());
    EXPECT_FALSE(model.disconnectAllEnabled());
    // Given as b, A, a, the devices must come out as A, a, b; names differing only in case stay
    // separate entries.
    model.setDevices({{"g-b", "b"}, {"g-A", "A"}, {"g-a", "a"}});
    EXPECT_EQ(titles(model), (std::vector<std::string>{"A", "a", "b"}));
    // The identifier must move with its title when the list is sorted, or a menu entry would act
    // on another device.
    EXPECT_EQ(model.deviceItems()[0].fguid, "g-A");
    EXPECT_TRUE(model.disconnectAllEnabled());
    // The same devices again: one entry each, not a second set.
    model.setDevices({{"g-b", "b"}, {"g-A", "A"}, {"g-a", "a"}});
    EXPECT_EQ(model.deviceItems().size(), 3u);
    // Names are plain text: an ampersand is no mnemonic.
    model.setDevices({{"g1", "R&D Dorvex"}});
    EXPECT_EQ(titles(model), (std::vector<std::string>{"R&D Dorvex"}));
    // An empty list replaces the former devices, which turns the disconnect entry off again.
    model.setDevices({});
    EXPECT_FALSE(model.disconnectAllEnabled());
}

// Three badges feed the icon: launch, update and fault. Each is raised while the other two are
// clear, so every alert can come from one source only.
TEST(StatusMenuModel, TheIconTurnsToAlertWhileAnyBadgeIsSet)
{
    StatusMenuModel model;
    EXPECT_EQ(model.iconName(), "qv_menu");
    model.refreshLaunchItem(false);
    EXPECT_EQ(model.launchTitle(), "Launch quiven");
    EXPECT_FALSE(model.launchBadge());
    // Here the presence of a time sets the badge, and std::nullopt clears it.
    model.refreshUpdateItem(std::chrono::system_clock::now());
    EXPECT_EQ(model.updateTitle(), "Update Available…");
    EXPECT_TRUE(model.updateBadge());
    EXPECT_EQ(model.iconName(), "qv_menu-alert");
    model.refreshUpdateItem(std::nullopt);
    EXPECT_EQ(model.updateTitle(), "Check for Updates…");
    EXPECT_FALSE(model.updateBadge());
    EXPECT_EQ(model.iconName(), "qv_menu");
    // Signed out in the desktop application.
    model.refreshLaunchItem(true);
    EXPECT_EQ(model.launchTitle(), "Sign In to quiven Cloud");
    EXPECT_TRUE(model.launchBadge());
    EXPECT_EQ(model.iconName(), "qv_menu-alert");
    // Clears the launch badge first; otherwise the alert expected next would appear even if the
    // fault badge had no effect.
    model.refreshLaunchItem(false);
    model.setFaultBadge(true);
    EXPECT_EQ(model.iconName(), "qv_menu-alert");
    model.setFaultBadge(false);
    EXPECT_EQ(model.iconName(), "qv_menu");
}

// One line per device, joined by a newline with none at the end. Recovery firmware or a visible
// fault changes "OK" to "needs attention".
TEST(StatusMenuModel, TheToolTipSaysEachDevicesState)
{
    const struct {
        const char* name;
        std::vector<StatusDevice> devices;
        std::string toolTip;
    } cases[] = {
        {"no device", {}, "No device connected"},
        {"one device in order", {{"g1", "Dorvex"}}, "Dorvex: OK"},
        {"in the menu's order, the faulted one marked",
         {{"g2", "Tessuk", false, FaultDictionary{{"k", fault("nand.fail", true)}}}, {"g1", "Dorvex"}},
         "Dorvex: OK\nTessuk: needs attention"},
        {"recovery firmware", {{"g1", "Dorvex", true}}, "Dorvex: needs attention"},
        {"a hidden fault", {{"g1", "Dorvex", false, FaultDictionary{{"k", fault("nand.fail", false)}}}}, "Dorvex: OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each row keeps devices of the previous row out of the text.
        StatusMenuModel model;
        model.setDevices(c.devices);
        EXPECT_EQ(model.toolTip(), c.toolTip);
    }
}

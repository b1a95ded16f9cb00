// The Devices menu's rules on the model, from devices' records alone: grouping and order, the
// single item without devices, and each item's title, visibility and enabled state.
#include "ui/shell/DeviceMenuModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using quiven::DeviceType;
using quiven::VendorVersion;
using quiven::shell::DeviceMenuEntry;
using quiven::shell::DeviceMenuModel;
using quiven::shell::DeviceMenuRecords;
using quiven::shell::DevicesMenuRow;

// The defaults give a device that is up to date and on normal firmware, so a test changes just the
// field it is about. Fields not set here, such as mute, registered or charging, keep the default
// of DeviceMenuRecords.
DeviceMenuRecords records(DeviceType type, std::string name = "Desk", std::string fguid = "F1")
{
    DeviceMenuRecords r;
    r.fguid = std::move(fguid);
    r.name = std::move(name);
    r.type = type;
    r.vendorVersion = {1, 3, 0};
    r.dfu = false;
    return r;
}

// The result points into the menu passed in and is null when no item has the identifier. A
// temporary menu may be passed as long as the pointer is used within the same expression;
// otherwise the vector has to be held in a variable.
const DeviceMenuEntry* find(const std::vector<DeviceMenuEntry>& menu, const std::string& id)
{
    auto it = std::find_if(menu.begin(), menu.end(), [&](const DeviceMenuEntry& e) { return e.identifier == id; });
    return it == menu.end() ? nullptr : &*it;
}

// An absent identifier gives menu.size(), not an error. The adjacency checks still fail then: with
// both items missing from a menu of 20, the comparison is 21 against 20.
size_t indexOf(const std::vector<DeviceMenuEntry>& menu, const std::string& id)
{
    return static_cast<size_t>(std::find_if(menu.begin(), menu.end(),
                                            [&](const DeviceMenuEntry& e) { return e.identifier == id; }) -
                               menu.begin());
}

// Flattens rows to one string each, so a whole menu compares with a list in one step: a separator
// becomes "---", the single item without devices gives the row's own title, and a device row gives
// the name in its record.
std::vector<std::string> titles(const std::vector<DevicesMenuRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.kind == DevicesMenuRow::Kind::separator ? "---"
                      : r.kind == DevicesMenuRow::Kind::noDevices ? r.title
                                                                  : r.device.name);
    return out;
}

}  // namespace

TEST(DeviceMenuModel, TheTemplateHasOneItemPerDeviceActionAndTheAnchors)
{
    const auto t = DeviceMenuModel::deviceTemplate();
    // The items are counted by action, so a duplicate fails as surely as a missing one. The two
    // recovery firmware items are not in this list because they share one action, which would
    // count 2.
    for (const char* action :
         {"registerDeviceMenuItemClicked:", "disconnectMenuItemClicked:", "renameDeviceMenuItemClicked:",
          "changeDevicePasswordMenuItemClicked:", "deviceUnlockMenuItemClicked:", "rescanForContainersMenuItemClicked:",
          "identifyMenuItemClicked:",
          "resetFirmwareMenuItemClicked:", "resetDeviceMenuItemClicked:", "resetAlertsMenuItemClicked:",
          "coreMenuItemClicked:", "captureMenuItemClicked:", "dataScrubMenuItemClicked:", "orphanMenuItemClicked:",
          "eraseMenuItemClicked:", "muteDevice:"})
        EXPECT_EQ(std::count_if(t.begin(), t.end(), [&](const DeviceMenuEntry& e) { return e.action == action; }), 1)
            << action;
    // Sharing an action, these two can be told apart by identifier alone.
    EXPECT_EQ(find(t, "DeviceBackupDFUMenuItem")->action, "deviceDFUMenuItemClicked:");
    EXPECT_EQ(find(t, "DeviceRestoreDFUMenuItem")->action, "deviceDFUMenuItemClicked:");
}

TEST(DeviceMenuModel, GroupsAndOrder)
{
    // In the mixed case the unknown model "A" is dropped. The two dorvex devices come first as
    // "B", "a", since upper case sorts before lower case, then the separator, then the tessuk
    // devices as "A", "b". The separator needs devices on both sides, and a list holding just
    // unknown models counts as empty.
    const struct {
        const char* name;
        std::vector<DeviceMenuRecords> devices;
        std::vector<std::string> expected;
    } cases[] = {
        {"none", {}, {"No Devices Detected"}},
        {"only unknown models", {records(DeviceType::unknown, "X")}, {"No Devices Detected"}},
        {"desktop first, upper case before lower case",
         {records(DeviceType::tessuk, "b", "T1"), records(DeviceType::dorvex, "a", "D1"),
          records(DeviceType::dorvex, "B", "D2"), records(DeviceType::unknown, "A", "U1"),
          records(DeviceType::tessuk, "A", "T2")},
         {"B", "a", "---", "A", "b"}},
        {"portables alone: no separator",
         {records(DeviceType::tessuk, "b", "T1"), records(DeviceType::tessuk, "a", "T2")},
         {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = DeviceMenuModel::devicesMenu(c.devices, false, false, false);
        EXPECT_EQ(titles(rows), c.expected);
        // The row for no devices must carry no submenu. Row count and kind are tested first
        // because the other cases return device rows, whose submenus are not the subject here.
        if (rows.size() == 1 && rows[0].kind == DevicesMenuRow::Kind::noDevices) {
            EXPECT_TRUE(rows[0].device.submenu.empty());
        }
    }
}

TEST(DeviceMenuModel, PortableAndDesktopSubmenus)
{
    DeviceMenuRecords portable = records(DeviceType::tessuk);
    // The title names what a click would do, so a muted device offers "Unmute".
    portable.mute = true;
    const auto p = DeviceMenuModel::deviceSubmenu(portable, false, false);
    EXPECT_EQ(find(p, "DeviceMuteMenuItem")->title, "Unmute");
    EXPECT_FALSE(find(p, "DeviceMuteMenuItem")->hidden);
    EXPECT_TRUE(find(p, "DeviceMuteMenuItem")->enabled);
    // Items that do not suit the model stay in the list with hidden set, so a lookup by identifier
    // still finds them.
    for (const char* id : {"DeviceOrphanMenuItem", "DeviceBackupDFUMenuItem", "DeviceRestoreDFUMenuItem"})
        EXPECT_TRUE(find(p, id)->hidden) << id;
    // The checks below count back from the end. With fewer than four entries the unsigned
    // subtraction would wrap round to a huge index, so the test has to stop here.
    ASSERT_GE(p.size(), 4u);
    // The portable's extra items come after the template's: a separator at size - 4, then the
    // three radio items in a fixed order.
    EXPECT_TRUE(p[p.size() - 4].separator);
    EXPECT_EQ(p[p.size() - 3].title, "Restart Bluetooth…");
    EXPECT_EQ(p[p.size() - 3].action, "restartBluetooth:");
    EXPECT_EQ(p[p.size() - 2].title, "Disconnect Tracking…");
    EXPECT_EQ(p[p.size() - 2].action, "disconnectTracking:");
    EXPECT_EQ(p[p.size() - 1].title, "Reset Sound");
    EXPECT_EQ(p[p.size() - 1].action, "resetSound:");

    // With no mute state reported the item falls back to "Mute", the same title as for a device
    // that is not muted.
    portable.mute = std::nullopt;
    EXPECT_EQ(find(DeviceMenuModel::deviceSubmenu(portable, false, false), "DeviceMuteMenuItem")->title, "Mute");

    const auto d = DeviceMenuModel::deviceSubmenu(records(DeviceType::dorvex), false, false);
    EXPECT_TRUE(find(d, "DeviceMuteMenuItem")->hidden);
    // Hiding the item leaves its action in place.
    EXPECT_EQ(find(d, "DeviceMuteMenuItem")->action, "muteDevice:");
    EXPECT_FALSE(find(d, "DeviceOrphanMenuItem")->hidden);
    // Equal sizes show two things at once: nothing was appended for the desktop model, and the
    // items it hides were not removed.
    EXPECT_EQ(d.size(), DeviceMenuModel::deviceTemplate().size()) << "no radio items";
}

TEST(DeviceMenuModel, VersionsOrphansAndRecoveryStates)
{
    // Data scrub turns on between 1.2.9 and 1.3.0. The orphan item needs that version and at least
    // one orphan fault: 1.2.9 with one fault and 0.0.0 with two both stay disabled, and so does
    // 1.3.0 with none.
    const struct {
        const char* name;
        VendorVersion version;
        size_t orphans;
        bool scrub, orphan;
    } versions[] = {
        {"1.2.9", {1, 2, 9}, 1, false, false},
        {"1.3.0 without orphan fault", {1, 3, 0}, 0, true, false},
        {"1.3.0 with an orphan fault", {1, 3, 0}, 1, true, true},
        {"none reported", {0, 0, 0}, 2, false, false},
    };
    for (const auto& c : versions) {
        SCOPED_TRACE(c.name);
        DeviceMenuRecords r = records(DeviceType::dorvex);
        r.vendorVersion = c.version;
        r.orphanFaults = c.orphans;
        const auto m = DeviceMenuModel::deviceSubmenu(r, false, false);
        EXPECT_EQ(find(m, "DeviceDataScrubMenuItem")->enabled, c.scrub);
        EXPECT_EQ(find(m, "DeviceOrphanMenuItem")->enabled, c.orphan);
    }

    // Backup needs dfu to be false and restore needs it to be true, so they are never enabled
    // together. An open sheet disables both whatever the firmware, and an unknown state enables
    // neither.
    const struct {
        const char* name;
        std::optional<bool> dfu;
        bool sheetOpen;
        bool backup, restore;
    } states[] = {
        {"normal firmware", false, false, true, false},
        {"recovery firmware", true, false, false, true},
        {"recovery firmware, sheet open", true, true, false, false},
        {"normal firmware, sheet open", false, true, false, false},
        {"unknown", std::nullopt, false, false, false},
    };
    for (const auto& c : states) {
        SCOPED_TRACE(c.name);
        DeviceMenuRecords r = records(DeviceType::dorvex);
        r.dfu = c.dfu;
        // The last argument says whether the recovery firmware sheet is open; the one before it
        // asks for the manual update item and stays false here.
        const auto m = DeviceMenuModel::deviceSubmenu(r, false, c.sheetOpen);
        EXPECT_EQ(find(m, "DeviceBackupDFUMenuItem")->enabled, c.backup);
        EXPECT_EQ(find(m, "DeviceRestoreDFUMenuItem")->enabled, c.restore);
    }
}

TEST(DeviceMenuModel, RegistrationPasskeyPasswordProjectsAndAlerts)
{
    // The title follows the registration status and the enabled state follows the passkey,
    // independently of each other. A registered passkey device therefore still reads "Unregister…"
    // but cannot be clicked.
    const struct {
        const char* name;
        std::optional<bool> registered;
        bool passkey;
        const char* title;
        bool enabled;
    } registers[] = {
        {"registered", true, false, "Unregister…", true},
        {"unregistered", false, false, "Register…", true},
        {"unknown status: the template's title", std::nullopt, false, "Register…", true},
        {"passkey, registered", true, true, "Unregister…", false},
        {"passkey, unregistered", false, true, "Register…", false},
    };
    for (const auto& c : registers) {
        SCOPED_TRACE(c.name);
        DeviceMenuRecords r = records(DeviceType::dorvex);
        r.registered = c.registered;
        r.passkey = c.passkey;
        // The submenu is held: the item points into it.
        const auto submenu = DeviceMenuModel::deviceSubmenu(r, false, false);
        const auto* item = find(submenu, "DeviceRegisterMenuItem");
        // A missing item ends the test here rather than being dereferenced below.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->title, c.title);
        EXPECT_EQ(item->enabled, c.enabled);
    }

    // A known visible fault enables the item unless alerts are hidden for the device. When the
    // faults are not known the hidden flag has no say: the last row has it set, and the item stays
    // enabled as in the template.
    const struct {
        const char* name;
        std::optional<bool> visible;
        bool hidden;
        bool enabled;
    } alerts[] = {
        {"a visible fault", true, false, true},
        {"a visible fault, alerts hidden for the device", true, true, false},
        {"no visible fault", false, false, false},
        {"faults not known: the template's state", std::nullopt, true, true},
    };
    for (const auto& c : alerts) {
        SCOPED_TRACE(c.name);
        DeviceMenuRecords r = records(DeviceType::dorvex);
        r.visibleFault = c.visible;
        r.faultsHidden = c.hidden;
        EXPECT_EQ(find(DeviceMenuModel::deviceSubmenu(r, false, false), "DeviceResetAlertsMenuItem")->enabled, c.enabled);
    }

    DeviceMenuRecords r = records(DeviceType::dorvex);
    auto m = DeviceMenuModel::deviceSubmenu(r, false, false);
    // With the password and project fields left at their defaults, both items start disabled.
    EXPECT_FALSE(find(m, "DeviceChangePasswordMenuItem")->enabled);
    EXPECT_FALSE(find(m, "DeviceUnlockMenuItem")->enabled);
    // Both fields change together, so the two items below are checked as a pair.
    r.passwordProtected = true;
    r.projects = 1;
    // The assignment replaces the old entries, so a pointer found in m before it must not be used
    // after it.
    m = DeviceMenuModel::deviceSubmenu(r, false, false);
    EXPECT_TRUE(find(m, "DeviceChangePasswordMenuItem")->enabled);
    EXPECT_TRUE(find(m, "DeviceUnlockMenuItem")->enabled);
}

TEST(DeviceMenuModel, SetupAboveRenameOnceAndManualFirmwareUpdateAboveBackupWithOption)
{
    DeviceMenuRecords r = records(DeviceType::dorvex);
    auto plain = DeviceMenuModel::deviceSubmenu(r, false, false);
    // A null result from find means the item is not in the menu at all, which differs from the
    // hidden items of the template.
    EXPECT_FALSE(find(plain, "DeviceSetupMenuItem"));
    EXPECT_FALSE(find(plain, "DeviceManualFirmwareUpdateMenuItem"));

    r.needsSetup = true;
    // The second argument stands for the Option key and adds the manual update item, while
    // needsSetup in the record adds the setup item.
    const auto m = DeviceMenuModel::deviceSubmenu(r, true, false);
    EXPECT_EQ(std::count_if(m.begin(), m.end(), [](const DeviceMenuEntry& e) { return e.identifier == "DeviceSetupMenuItem"; }),
              1);
    EXPECT_EQ(find(m, "DeviceSetupMenuItem")->title, "Setup…");
    EXPECT_EQ(find(m, "DeviceSetupMenuItem")->action, "setupDeviceMenuItemClicked:");
    // An index one lower means directly above, with no separator or other item in between.
    EXPECT_EQ(indexOf(m, "DeviceSetupMenuItem") + 1, indexOf(m, "DeviceRenameMenuItem"));
    EXPECT_EQ(find(m, "DeviceManualFirmwareUpdateMenuItem")->title, "Manual Firmware Update");
    // The neighbour is looked up by identifier, so the check holds whatever title the backup item
    // has.
    EXPECT_EQ(indexOf(m, "DeviceManualFirmwareUpdateMenuItem") + 1, indexOf(m, "DeviceBackupDFUMenuItem"));
    EXPECT_TRUE(find(m, "DeviceManualFirmwareUpdateMenuItem")->enabled);
}

TEST(DeviceMenuModel, TheDebugSubmenuOffersThePortablesRadioCommands)
{
    // The charger item names the state it would switch to, so a charging device offers "Charger
    // Disabled". Without a known state the item is left out and two remain. The desktop model gets
    // nothing even though its record says it is charging.
    const struct {
        const char* name;
        DeviceType type;
        std::optional<bool> charging;
        std::vector<std::string> expected;
    } cases[] = {
        {"charging", DeviceType::tessuk, true, {"Identify Bluetooth", "Charger Disabled", "Drain Battery"}},
        {"not charging", DeviceType::tessuk, false, {"Identify Bluetooth", "Charger Enabled", "Drain Battery"}},
        {"charging not known", DeviceType::tessuk, std::nullopt, {"Identify Bluetooth", "Drain Battery"}},
        {"desktop", DeviceType::dorvex, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceMenuRecords r = records(c.type);
        r.charging = c.charging;
        std::vector<std::string> got;
        for (const auto& e : DeviceMenuModel::debugSubmenu(r))
            got.emplace_back(e.title);
        EXPECT_EQ(got, c.expected);
    }
}

// The titles come from the resource folder's strings table; a submenu made under one folder keeps
// its titles when the next opening reads another folder's, and a folder read again gives its own.
TEST(DeviceMenuModel, TitlesComeFromEachResourceFoldersTableAndOutliveAChangeOfFolder)
{
    namespace fs = std::filesystem;
    // mkdtemp needs a name ending in six X characters and replaces them in place, which is why
    // base is a modifiable string and not a constant.
    std::string base = (fs::temp_directory_path() / "qv-menu-texts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    // Writes a strings table with just the rename and mute keys and returns the folder's path. The
    // texts go into the JSON unescaped, so they must not contain quotes or backslashes.
    const auto folder = [&](const char* name, const char* rename, const char* mute) {
        const fs::path dir = fs::path(base) / name;
        fs::create_directories(dir);
        // The stream is a temporary that closes at the end of this statement, so the table is
        // complete on disk before a menu is built from it.
        std::ofstream(dir / "Localizable.json")
            << R"({"DEVICE_RENAME_MENUITEM": ")" << rename << R"(", "DEVICE_MUTE_MENUITEM": ")" << mute << R"("})";
        return dir.string();
    };
    const std::string first = folder("first", "Umbenennen...", "Stumm");
    const std::string second = folder("second", "Renommer...", "Muet");
    const DeviceMenuRecords r = records(DeviceType::tessuk);

    // The variable belongs to the whole process. The last argument, 1, lets the later calls
    // overwrite its value, and it is unset after the third menu so that other tests do not see
    // this folder.
    ASSERT_EQ(::setenv("QUIVEN_RESOURCES", first.c_str(), 1), 0);
    const auto a = DeviceMenuModel::deviceSubmenu(r, false, false);
    ASSERT_EQ(::setenv("QUIVEN_RESOURCES", second.c_str(), 1), 0);
    const auto b = DeviceMenuModel::deviceSubmenu(r, false, false);
    // Going back to the first folder shows that the second table does not stick once it has been
    // read.
    ASSERT_EQ(::setenv("QUIVEN_RESOURCES", first.c_str(), 1), 0);
    const auto c = DeviceMenuModel::deviceSubmenu(r, false, false);
    ::unsetenv("QUIVEN_RESOURCES");
    // The tables are deleted before any title is checked, so the entries cannot depend on the
    // files still being there.
    fs::remove_all(base);

    // This submenu was built before the second folder was read, so it would show "Renommer..." if
    // its title followed the current table.
    EXPECT_EQ(find(a, "DeviceRenameMenuItem")->title, "Umbenennen...");
    EXPECT_EQ(find(a, "DeviceMuteMenuItem")->title, "Stumm");
    EXPECT_EQ(find(b, "DeviceRenameMenuItem")->title, "Renommer...");
    EXPECT_EQ(find(b, "DeviceMuteMenuItem")->title, "Muet");
    EXPECT_EQ(find(c, "DeviceRenameMenuItem")->title, "Umbenennen...");
    // Texts the tables leave out keep their English.
    EXPECT_EQ(find(b, "DeviceIdentifyMenuItem")->title, "Identify");
}

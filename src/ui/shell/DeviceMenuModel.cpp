/*
 * Turns the state of the connected devices into menu contents in two steps. A read pass asks the
 * driver client for what the rules need and keeps it in plain records. The building functions then
 * group those records by model and make each submenu by copying a template, inserting optional
 * items and applying a rule chosen by identifier. Entries hold string views, so the template and
 * rule titles live in a cache kept per resource folder, which entries must not outlive. The debug
 * variant skips the template and uses literals.
 */
#include "ui/shell/DeviceMenuModel.h"

#include "deviceaccount/registration/DriverClientRegistrationService.h"
#include "driverclient/DriverClient.h"
#include "faults/FaultQueries.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "foundation/preferences/Preferences.h"
#include "logpages/LogBLEInfo.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogProject.h"
#include "platform/bundle/Bundle.h"

#include <algorithm>
#include <deque>
#include <map>

namespace quiven::shell {

namespace {

constexpr VendorVersion kScrubVersion{1, 3, 0};

// Gives the first match, or end() when there is none. Inserting at end() appends, so if the anchor
// item left the template the new item would land last instead of failing.
std::vector<DeviceMenuEntry>::iterator findAction(std::vector<DeviceMenuEntry>& menu, std::string_view action)
{
    return std::find_if(menu.begin(), menu.end(), [&](const DeviceMenuEntry& e) { return e.action == action; });
}

// Needed beside the lookup by action because the backup and restore items share one action and
// differ only in identifier.
std::vector<DeviceMenuEntry>::iterator findIdentifier(std::vector<DeviceMenuEntry>& menu, std::string_view id)
{
    return std::find_if(menu.begin(), menu.end(), [&](const DeviceMenuEntry& e) { return e.identifier == id; });
}

// The titles the rules give, from the strings table as the template's are.
struct RuleTitles {
    // Filled by position in buildRuleTitles. As the fields are all strings, changing their order
    // here without changing it there would still compile and swap titles.
    std::string unmute, mute, unregister, registerDevice, setup, manualFirmwareUpdate;
};

RuleTitles buildRuleTitles()
{
    // The register keys are crossed over: the Unregister title lives under the register key.
    return {L10n::text("DEVICE_UNMUTE_MENUITEM", "Unmute", ""),
            L10n::text("DEVICE_MUTE_MENUITEM", "Mute", ""),
            L10n::text("REGISTER_MENUITEM", "Unregister…", "Unregister MenuItem Title"),
            L10n::text("UNREGISTER_MENUITEM", "Register…", "Register MenuItem Title"),
            L10n::text("DEVICE_SETUP_MENUITEM", "Setup…", "Setup MenuItem Title"),
            L10n::text("DEVICE_MANUAL_FIRMWARE_UPDATE_MENUITEM", "Manual Firmware Update", "")};
}

// Sets one entry's title and state from the records. The identifiers must match the template's
// exactly: one that matches no branch ends in the last one and is simply enabled. Titles are
// assigned as views, so the titles passed in must live as long as the entry.
void applyRules(DeviceMenuEntry& e, const DeviceMenuRecords& r, bool dfuBackupRestoreOpen, const RuleTitles& titles)
{
    const std::string_view id = e.identifier;
    if (id == "DeviceMuteMenuItem") {
        // An unknown mute state counts as not muted, so the item then offers Mute.
        e.title = r.mute.value_or(false) ? titles.unmute : titles.mute;
        e.action = "muteDevice:";
        e.hidden = r.type == DeviceType::dorvex;
        e.enabled = true;
    } else if (id == "DeviceRegisterMenuItem") {
        // Passkey protection disables the item whatever the registration state. While that state
        // is unknown, the template's title stays.
        e.enabled = !r.passkey;
        if (r.registered)
            e.title = *r.registered ? titles.unregister : titles.registerDevice;
    } else if (id == "DeviceResetAlertsMenuItem") {
        // With the faults unknown the entry keeps the template's enabled state. Otherwise it needs
        // a visible fault on a device whose alerts are not hidden.
        if (r.visibleFault)
            e.enabled = *r.visibleFault && !r.faultsHidden;
    } else if (id == "DeviceDataScrubMenuItem") {
        e.enabled = kScrubVersion <= r.vendorVersion;
    } else if (id == "DeviceOrphanMenuItem") {
        e.hidden = r.type == DeviceType::tessuk;
        e.enabled = kScrubVersion <= r.vendorVersion && r.orphanFaults > 0;
    } else if (id == "DeviceBackupDFUMenuItem") {
        e.hidden = r.type == DeviceType::tessuk;
        // An empty optional equals neither false nor true, so while the recovery state is unknown
        // both this item and the restore item are disabled. When it is known, at most one of the
        // two is enabled.
        e.enabled = r.dfu == false && !dfuBackupRestoreOpen;
    } else if (id == "DeviceRestoreDFUMenuItem") {
        e.hidden = r.type == DeviceType::tessuk;
        e.enabled = r.dfu == true && !dfuBackupRestoreOpen;
    } else if (id == "DeviceChangePasswordMenuItem") {
        e.enabled = r.passwordProtected;
    } else if (id == "DeviceUnlockMenuItem") {
        e.enabled = r.projects > 0;
    } else {
        e.enabled = true;
    }
}

}  // namespace

namespace {

// The template's titles are kept in `titles`, where the entries refer to them: a deque's elements
// stay where they are as it grows.
std::vector<DeviceMenuEntry> buildDeviceTemplate(std::deque<std::string>& titles)
{
    using E = DeviceMenuEntry;
    // Returns a view of the string just stored. Short strings may keep their characters inside the
    // string object itself, so a container that moves its elements would leave earlier views
    // dangling.
    const auto keep = [&titles](std::string title) -> std::string_view { return titles.emplace_back(std::move(title)); };
    return {
        E::item("DeviceRegisterMenuItem", keep(L10n::text("DEVICE_REGISTER_TEMPLATE_MENUITEM", "Register…", "")),
                "registerDeviceMenuItemClicked:"),
        E::item("DeviceRenameMenuItem", keep(L10n::text("DEVICE_RENAME_MENUITEM", "Rename…", "")), "renameDeviceMenuItemClicked:"),
        E::item("DeviceChangePasswordMenuItem", keep(L10n::text("DEVICE_CHANGE_PASSWORD_MENUITEM", "Change Password…", "")),
                "changeDevicePasswordMenuItemClicked:"),
        E::item("DeviceUnlockMenuItem", keep(L10n::text("DEVICE_UNLOCK_MENUITEM", "Unlock Project…", "")), "deviceUnlockMenuItemClicked:"),
        E::item("DeviceMuteMenuItem", keep(L10n::text("DEVICE_MUTE_MENUITEM", "Mute", "")), "muteDevice:"),
        E::separatorEntry(),
        // The road back for a container whose disk was ejected: its disk is published again.
        E::item("DeviceRescanMenuItem", keep(L10n::text("DEVICE_RESCAN_MENUITEM", "Rescan for Containers", "")),
                "rescanForContainersMenuItemClicked:"),
        E::item("DeviceIdentifyMenuItem", keep(L10n::text("DEVICE_IDENTIFY_MENUITEM", "Identify", "")), "identifyMenuItemClicked:"),
        E::item("DeviceDisconnectMenuItem", keep(L10n::text("DEVICE_DISCONNECT_MENUITEM", "Disconnect…", "")),
                "disconnectMenuItemClicked:"),
        E::item("DeviceResetFirmwareMenuItem", keep(L10n::text("DEVICE_RESTART_FIRMWARE_MENUITEM", "Restart Firmware…", "")),
                "resetFirmwareMenuItemClicked:"),
        E::item("DeviceResetMenuItem", keep(L10n::text("DEVICE_RESTART_DEVICE_MENUITEM", "Restart Device…", "")),
                "resetDeviceMenuItemClicked:"),
        E::separatorEntry(),
        E::item("DeviceResetAlertsMenuItem", keep(L10n::text("DEVICE_RESET_ALERTS_MENUITEM", "Reset Alerts", "")),
                "resetAlertsMenuItemClicked:"),
        E::item("DeviceDataScrubMenuItem", keep(L10n::text("DEVICE_DATA_SCRUB_MENUITEM", "Data Scrub…", "")), "dataScrubMenuItemClicked:"),
        E::item("DeviceOrphanMenuItem", keep(L10n::text("DEVICE_ORPHAN_MENUITEM", "Erase Orphaned SSDs…", "")), "orphanMenuItemClicked:"),
        E::item("DeviceCaptureMenuItem", keep(L10n::text("DEVICE_CAPTURE_MENUITEM", "Capture Diagnostic Logs…", "")),
                "captureMenuItemClicked:"),
        E::item("DeviceCoreMenuItem", keep(L10n::text("DEVICE_CORE_MENUITEM", "Generate Diagnostic Core…", "")), "coreMenuItemClicked:"),
        E::separatorEntry(),
        E::item("DeviceBackupDFUMenuItem", keep(L10n::text("DEVICE_BACKUP_DFU_MENUITEM", "Update Recovery Firmware…", "")),
                "deviceDFUMenuItemClicked:"),
        E::item("DeviceRestoreDFUMenuItem", keep(L10n::text("DEVICE_RESTORE_DFU_MENUITEM", "Restore Firmware…", "")),
                "deviceDFUMenuItemClicked:"),
        E::item("DeviceEraseMenuItem", keep(L10n::text("DEVICE_ERASE_MENUITEM", "Erase Device…", "")), "eraseMenuItemClicked:"),
    };
}

// The template and the rules' titles of one resource folder. Made in place and never copied or
// changed, so that the entries' titles, which refer to them, stay valid.
struct MenuTexts {
    // Must stay declared before deviceTemplate: members are initialized in declaration order, and
    // building the template fills this deque, which has to exist by then.
    std::deque<std::string> templateTitles;
    std::vector<DeviceMenuEntry> deviceTemplate;
    RuleTitles rules;

    MenuTexts() : deviceTemplate(buildDeviceTemplate(templateTitles)), rules(buildRuleTitles()) {}
    MenuTexts(const MenuTexts&) = delete;
    MenuTexts& operator=(const MenuTexts&) = delete;
};

// The texts come from the resource folder's strings table, which a program keeps for its run;
// they are looked up once per folder instead of at every opening of the menu. Every folder's
// texts are kept for the run, as the entries made from them refer to them. Main thread only, as
// every builder of the menu.
const MenuTexts& cachedMenuTexts()
{
    // Map nodes do not move when others are added, so references handed out for one folder stay
    // valid after another folder's texts are made.
    static std::map<std::string, MenuTexts> byFolder;
    // Made only for a folder not seen before; otherwise the folder's kept texts.
    return byFolder.try_emplace(platform::bundle::resourceDirectory()).first->second;
}

}  // namespace

// Returns a copy of the entries, but their titles still refer to the cached strings.
std::vector<DeviceMenuEntry> DeviceMenuModel::deviceTemplate() { return cachedMenuTexts().deviceTemplate; }

std::vector<DeviceGroup> DeviceMenuModel::devicesByType(const std::vector<DeviceMenuCandidate>& devices)
{
    // One pass over the devices per model fixes the order of the groups. For example, tessuk "b",
    // dorvex "z" and dorvex "B" give a dorvex group of "B", "z" and then a tessuk group of "b". A
    // device with no type equals neither model and so joins no group.
    std::vector<DeviceGroup> groups;
    for (DeviceType type : {DeviceType::dorvex, DeviceType::tessuk}) {
        DeviceGroup group{type, {}};
        for (const DeviceMenuCandidate& d : devices)
            if (d.type == type)
                group.devices.push_back(d);
        if (group.devices.empty())
            continue;
        // Byte order: upper-case initials before lower-case ones; equal names keep their order.
        std::stable_sort(group.devices.begin(), group.devices.end(),
                         [](const DeviceMenuCandidate& a, const DeviceMenuCandidate& b) { return a.name < b.name; });
        groups.push_back(std::move(group));
    }
    return groups;
}

namespace {

std::vector<DeviceMenuEntry> submenuWith(const MenuTexts& texts, const DeviceMenuRecords& r, bool optionHeld,
                                         bool dfuBackupRestoreOpen)
{
    std::vector<DeviceMenuEntry> menu;
    // Room for the added items, so that the copy of the template is the only allocation.
    menu.reserve(texts.deviceTemplate.size() + 6);
    // Assigning into a vector with enough capacity reuses its buffer. The 6 spare places are for
    // the set-up item, the manual update item, and the separator with three radio items: 21
    // template entries can grow to 27.
    menu = texts.deviceTemplate;
    // Lands between the register and rename items.
    if (r.needsSetup && findIdentifier(menu, "DeviceSetupMenuItem") == menu.end())
        menu.insert(findAction(menu, "renameDeviceMenuItemClicked:"),
                    DeviceMenuEntry::item("DeviceSetupMenuItem", texts.rules.setup, "setupDeviceMenuItemClicked:"));
    // Looks up its own position, since the insertion above shifts later entries and invalidates
    // iterators to them.
    if (optionHeld)
        menu.insert(findIdentifier(menu, "DeviceBackupDFUMenuItem"),
                    DeviceMenuEntry::item("DeviceManualFirmwareUpdateMenuItem", texts.rules.manualFirmwareUpdate,
                                          "manualFirmwareUpdateMenuItemClicked:"));
    // Runs after the insertions and before the radio items are appended. The two inserted items
    // match no specific rule and are enabled; the appended ones never meet the rules and keep the
    // defaults of item().
    for (DeviceMenuEntry& e : menu)
        if (!e.separator)
            applyRules(e, r, dfuBackupRestoreOpen, texts.rules);
    if (r.type == DeviceType::tessuk) {
        menu.push_back(DeviceMenuEntry::separatorEntry());
        // These titles are literals rather than table texts, so they need no cache, and the
        // identifier is empty because no rule looks for them.
        menu.push_back(DeviceMenuEntry::item({}, "Restart Bluetooth…", "restartBluetooth:"));
        menu.push_back(DeviceMenuEntry::item({}, "Disconnect Tracking…", "disconnectTracking:"));
        menu.push_back(DeviceMenuEntry::item({}, "Reset Sound", "resetSound:"));
    }
    return menu;
}

}  // namespace

std::vector<DeviceMenuEntry> DeviceMenuModel::deviceSubmenu(const DeviceMenuRecords& r, bool optionHeld,
                                                            bool dfuBackupRestoreOpen)
{
    return submenuWith(cachedMenuTexts(), r, optionHeld, dfuBackupRestoreOpen);
}

std::vector<DeviceMenuEntry> DeviceMenuModel::debugSubmenu(const DeviceMenuRecords& r)
{
    // Stays empty for a device that is not a tessuk. The charger item appears only when the
    // charging state is known, so a tessuk gets three items, or two without it.
    std::vector<DeviceMenuEntry> menu;
    if (r.type != DeviceType::tessuk)
        return menu;
    menu.push_back(DeviceMenuEntry::item({}, "Identify Bluetooth", "identifyBluetooth:"));
    if (r.charging)
        menu.push_back(
            DeviceMenuEntry::item({}, *r.charging ? "Charger Disabled" : "Charger Enabled", "setChargerStatus:"));
    menu.push_back(DeviceMenuEntry::item({}, "Drain Battery", "drainBattery:"));
    return menu;
}

std::vector<DevicesMenuRow> DeviceMenuModel::devicesMenu(const std::vector<DeviceMenuRecords>& devices, bool debug,
                                                         bool optionHeld, bool dfuBackupRestoreOpen)
{
    std::vector<DeviceMenuCandidate> candidates;
    // Only what grouping and sorting need is copied; the full records are looked up again when the
    // rows are made.
    for (const DeviceMenuRecords& r : devices)
        candidates.push_back({r.fguid, r.name, r.type});
    const std::vector<DeviceGroup> groups = devicesByType(candidates);
    // Holds one row per grouped device and a separator between groups: three devices in two groups
    // make 4 rows, within the 3 + 2 reserved below.
    std::vector<DevicesMenuRow> rows;
    // Also true when devices were given but none has a listed model.
    if (groups.empty()) {
        DevicesMenuRow none;
        none.kind = DevicesMenuRow::Kind::noDevices;
        none.title = L10n::text("DEVICES_MENU_NO_DEVICE", "No Devices Detected", "");
        rows.push_back(std::move(none));
        return rows;
    }
    // The rows are made in place (a device row holds its whole submenu), and the texts are looked
    // up once for every submenu.
    rows.reserve(devices.size() + groups.size());
    // Null for the debug menu, whose submenus take no table texts; it is dereferenced below only
    // when debug is false.
    const MenuTexts* texts = debug ? nullptr : &cachedMenuTexts();
    for (const DeviceGroup& group : groups) {
        // Rows exist already only from the second group on, so the menu never starts or ends with
        // a separator.
        if (!rows.empty())
            rows.push_back({DevicesMenuRow::Kind::separator, {}, {}});
        for (const DeviceMenuCandidate& c : group.devices) {
            // Finds a match for every candidate, as the candidates were made from this same list,
            // so the result is used without a check against end(). Identifiers must be unique:
            // with a repeated one, both rows would show the first record's submenu.
            const auto it = std::find_if(devices.begin(), devices.end(),
                                         [&](const DeviceMenuRecords& r) { return r.fguid == c.fguid; });
            // The kind is left at its default, device.
            DevicesMenuRow row;
            row.device = {c.fguid, c.name,
                          debug ? debugSubmenu(*it) : submenuWith(*texts, *it, optionHeld, dfuBackupRestoreOpen)};
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::vector<DeviceMenuRecords> DeviceMenuModel::read(const std::shared_ptr<DriverClient>& client)
{
    // Keeps the client's order, which later decides between devices of the same model and name.
    std::vector<DeviceMenuRecords> out;
    // Read once for all devices. With the preference unset the list is empty, so no device counts
    // as hidden.
    const auto hidden = Preferences::quivenHideFaultsForDevices().wrappedValue().value_or(Preferences::Strings{});
    for (const std::string& fguid : client->connectedDevices()) {
        const auto type = client->getDeviceTypeForDevice(fguid);
        // Only listed devices need their records.
        if (!type || *type == DeviceType::unknown)
            continue;
        DeviceMenuRecords r;
        r.fguid = fguid;
        // Used twice: for the displayed name, and for the mute state below, which stays unknown
        // without a configuration.
        const auto hwconf = client->getHWConfForDevice(fguid);
        r.name = deviceName(hwconf, client->getFWInfoForDevice(fguid), fguid);
        r.type = *type;
        r.dfu = client->getDeviceDFUState(fguid);
        r.mute = hwconf ? hwconf->mute : std::nullopt;
        // Without a fault log the visible state stays unknown and the orphan count 0, which keeps
        // the erase item disabled.
        if (const auto faults = client->getFaultsForDevice(fguid)) {
            r.visibleFault = containsVisibleFault(*faults);
            if (const auto orphans = faultsForEvent(*faults, FaultEventName::ssd_orphan))
                r.orphanFaults = orphans->size();
        }
        r.vendorVersion = client->getDeviceVendorVersion(fguid);
        r.passkey = client->isDevicePasskeyProtected(fguid);
        r.passwordProtected = client->isDevicePasswordProtected(fguid);
        // Both the log and its project list may be absent; the count then stays 0, which disables
        // the unlock item.
        if (const auto projects = client->getProjectLogForDevice(fguid); projects && projects->projects)
            r.projects = projects->projects->size();
        r.needsSetup = client->deviceNeedsSetup(fguid);
        // Without a status the field stays empty, and the register item keeps its template title.
        if (const auto status = DriverClientRegistrationService::getRegistrationStatusForDevice(client->handle(), fguid))
            r.registered = status->isRegistered;
        r.faultsHidden = std::find(hidden.begin(), hidden.end(), fguid) != hidden.end();
        // Left empty unless the radio information includes a battery, which drops the charger item
        // from the debug submenu.
        if (const auto info = client->getBLEInfoForDevice(fguid); info && info->battery)
            r.charging = info->battery->charging;
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace quiven::shell

// What the Devices menu and the Debug menu's Devices submenu show, without widgets: the devices
// grouped by model (desktop first, then portable, each by name in plain text order) and every
// item of a device's submenu with its title, action, visibility and enabled state, decided from
// the device's records as the menu opens. The records are read once per opening (read()); the
// rest only looks at them, so that the rules can be checked without a device.
#pragma once

#include "foundation/DeviceType.h"
#include "foundation/ports/VendorVersion.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {
class DriverClient;
}

namespace quiven::shell {

// One entry of a menu: an item or a separator. `action` is the main view controller's selector
// ("muteDevice:"), empty for items that carry no action. Identifiers, titles and selectors live
// for the whole run (text literals, and the strings table's texts, which are looked up once per
// resource folder and kept), so an entry refers to them instead of holding copies: a submenu is
// made afresh at every opening of the menu.
struct DeviceMenuEntry {
    bool separator = false;
    std::string_view identifier;
    std::string_view title;
    std::string_view action;
    bool hidden = false;
    bool enabled = true;

    static DeviceMenuEntry item(std::string_view identifier, std::string_view title, std::string_view action)
    {
        return {false, identifier, title, action, false, true};
    }
    static DeviceMenuEntry separatorEntry() { return {true, {}, {}, {}, false, true}; }
};

// A device's records as its submenu needs them, read at one opening.
struct DeviceMenuRecords {
    std::string fguid;
    std::string name;
    DeviceType type = DeviceType::unknown;
    std::optional<bool> dfu;              // runs its recovery firmware; none: not known
    std::optional<bool> mute;             // the hardware configuration's, when it has one
    std::optional<bool> visibleFault;     // some fault is visible; none: the faults are not known
    size_t orphanFaults = 0;              // "ssd.orphan" faults
    VendorVersion vendorVersion;          // 0.0.0 when no port reports one
    bool passkey = false;
    bool passwordProtected = false;
    size_t projects = 0;                  // projects of the project log (0 without one)
    bool needsSetup = false;
    std::optional<bool> registered;       // none: no status or not yet known
    bool faultsHidden = false;            // listed in the preference of hidden fault alerts
    std::optional<bool> charging;         // the radio information's battery state, when given
};

// A device of the Devices menu, or of the Debug menu's Devices submenu, with its submenu.
struct DeviceMenuDevice {
    std::string fguid;
    std::string name;
    std::vector<DeviceMenuEntry> submenu;
};

// One row of a Devices menu: the single "No Devices Detected" item, a separator between two
// models' groups, or a device.
struct DevicesMenuRow {
    enum class Kind { noDevices, separator, device };
    Kind kind = Kind::device;
    std::string title;  // of the "No Devices Detected" item
    DeviceMenuDevice device;
};

// A device as the groups are formed: none as model when it cannot be read.
struct DeviceMenuCandidate {
    std::string fguid;
    std::string name;
    std::optional<DeviceType> type;
};

struct DeviceGroup {
    DeviceType type;
    std::vector<DeviceMenuCandidate> devices;
};

class DeviceMenuModel {
public:
    // The submenu every device item starts from, in order: one item per device action, with the
    // identifiers the rules look for; the mute item comes with its action.
    static std::vector<DeviceMenuEntry> deviceTemplate();

    // Desktop devices, then portable ones, each sorted by name (plain, case-sensitive order);
    // devices of an unknown or unreadable model are left out; models without devices too.
    static std::vector<DeviceGroup> devicesByType(const std::vector<DeviceMenuCandidate>& devices);

    // The device's submenu of the Devices menu: the template with the set-up item above rename
    // when the device needs set-up, the manual firmware update item above the backup item while
    // Option is held, every rule applied, and the portable model's three radio items at the end.
    static std::vector<DeviceMenuEntry> deviceSubmenu(const DeviceMenuRecords& records, bool optionHeld,
                                                      bool dfuBackupRestoreOpen);
    // The device's submenu of the Debug menu: the portable model's radio commands; empty for
    // the desktop model.
    static std::vector<DeviceMenuEntry> debugSubmenu(const DeviceMenuRecords& records);

    // The whole menu from the devices' records, in the order of connectedDevices.
    static std::vector<DevicesMenuRow> devicesMenu(const std::vector<DeviceMenuRecords>& devices, bool debug,
                                                   bool optionHeld, bool dfuBackupRestoreOpen);

    // The records of every device ready for commands, as the driver client's snapshots give
    // them now. Main thread (never the driver client's queue).
    static std::vector<DeviceMenuRecords> read(const std::shared_ptr<DriverClient>& client);
};

}  // namespace quiven::shell

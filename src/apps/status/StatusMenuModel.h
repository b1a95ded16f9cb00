// What the status item shows, without widgets: the icon chosen from the three badges, the titles
// and badges of the first item (Launch or Sign In) and of the update item, and one entry per
// connected device, sorted by name, with the badges of the device item and of its Usage and
// Status entries. The tray item draws from it; the delegate feeds it.
#pragma once

#include "faults/FaultInfo.h"
#include "platform/defaults/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace quiven::status {

// A connected device as the driver client describes it.
struct StatusDevice {
    std::string fguid;
    std::string name;  // deviceName() of its records
    bool dfu = false;  // runs its recovery firmware
    std::optional<FaultDictionary> faults;
};

struct DeviceBadges {
    bool item = false;
    bool usage = false;
    bool status = false;
    bool operator==(const DeviceBadges&) const = default;
};

struct StatusDeviceItem {
    std::string fguid;
    std::string title;
    DeviceBadges badges;
};

// Which of a device's entries carry the attention badge: recovery firmware marks the device and
// its Status entry; a visible faulty or unsealed container marks the device and Usage; any other
// visible fault (of a unit, or of the device as a whole) marks the device and Status.
DeviceBadges deviceBadges(bool dfu, const std::optional<FaultDictionary>& faults);

class StatusMenuModel {
public:
    static constexpr const char* normalIcon = "qv_menu";
    static constexpr const char* alertIcon = "qv_menu-alert";

    // The first item: "Sign In to quiven Cloud" with the badge while sign-in is needed, else
    // "Launch quiven".
    void refreshLaunchItem(bool signInNeeded);
    // The update item: "Update Available…" with the badge while an update is known, else
    // "Check for Updates…".
    void refreshUpdateItem(std::optional<platform::defaults::Date> updateAvailable);
    void setFaultBadge(bool faulted) { faultBadge_ = faulted; }
    // The device entries, rebuilt from the connected devices each time the menu opens.
    void setDevices(const std::vector<StatusDevice>& devices);

    const std::string& iconName() const;
    const std::string& launchTitle() const { return launchTitle_; }
    bool launchBadge() const { return signinBadge_; }
    // Empty until the first update result: the menu's own title stays.
    const std::string& updateTitle() const { return updateTitle_; }
    bool updateBadge() const { return updateBadge_; }
    bool faultBadge() const { return faultBadge_; }
    bool signinBadge() const { return signinBadge_; }
    const std::vector<StatusDeviceItem>& deviceItems() const { return deviceItems_; }
    bool disconnectAllEnabled() const { return !deviceItems_.empty(); }
    // The tray item's tooltip under its name: a line per device entry, in the menu's order,
    // saying whether it needs attention (its entry carries the badge), or that none is connected.
    std::string toolTip() const;

private:
    bool faultBadge_ = false;
    bool updateBadge_ = false;
    bool signinBadge_ = false;
    std::string launchTitle_;
    std::string updateTitle_;
    std::vector<StatusDeviceItem> deviceItems_;
};

}  // namespace quiven::status

/*
 * Turns device faults, sign-in state and update state into the badges, titles, tooltip and icon
 * name that the status item displays. The refresh methods and setDevices() store their results,
 * and toolTip() and iconName() derive theirs from that stored state on each call. deviceBadges()
 * keeps no state and is run once per device while the entries are rebuilt.
 */
#include "apps/status/StatusMenuModel.h"

#include "faults/FaultEventName.h"
#include "foundation/L10n.h"

#include <algorithm>

namespace quiven::status {

namespace {

bool isEvent(const FaultInfo& fault, FaultEventName name) { return fault.event && *fault.event == rawValue(name); }

bool isContainerFault(const FaultInfo& fault)
{
    return isEvent(fault, FaultEventName::ns_faulty) || isEvent(fault, FaultEventName::ns_unseal);
}

// A fault that does not say whether it is visible counts as hidden.
bool isVisible(const FaultInfo& fault) { return fault.visible.value_or(false); }

// The link fault of one port, whose data names the port in words: it badges only through the
// last rule (a visible fault and no badge yet).
bool isNamedPortTraining(const FaultInfo& fault)
{
    return isEvent(fault, FaultEventName::host_port_training) && fault.data && fault.data->asString();
}

}  // namespace

DeviceBadges deviceBadges(bool dfu, const std::optional<FaultDictionary>& faults)
{
    DeviceBadges b;
    if (dfu)
        b.item = b.status = true;
    // Without a fault dictionary only recovery firmware can badge the device.
    if (!faults)
        return b;
    const auto any = [&](auto&& pred) {
        return std::any_of(faults->begin(), faults->end(), [&](const auto& entry) { return pred(entry.second); });
    };
    if (any([](const FaultInfo& f) { return isVisible(f) && isContainerFault(f); }))
        b.item = b.usage = true;
    // A visible fault with fru set badges Status even when it is also a container fault, so one
    // fault can mark both Usage and Status.
    const bool unitFault = any([](const FaultInfo& f) { return isVisible(f) && f.fru; });
    const bool deviceFault = any([](const FaultInfo& f) {
        return isVisible(f) && !f.fru && !isContainerFault(f) && !isNamedPortTraining(f);
    });
    // Must come after the rules above, since it reads their badges. A lone visible
    // host_port_training fault with string data sets item and status here; beside a visible
    // ns_faulty it adds nothing, because item is already set and the result stays item and usage.
    const bool unbadgedVisible = !b.item && !b.status && any(isVisible);
    if (unitFault || deviceFault || unbadgedVisible)
        b.item = b.status = true;
    return b;
}

void StatusMenuModel::refreshLaunchItem(bool signInNeeded)
{
    signinBadge_ = signInNeeded;
    launchTitle_ = signInNeeded ? L10n::text("LOGIN_SIGNIN", "Sign In to quiven Cloud", "")
                                : L10n::text("LOGIN_LAUNCH", "Launch quiven", "");
}

void StatusMenuModel::refreshUpdateItem(std::optional<platform::defaults::Date> updateAvailable)
{
    updateBadge_ = updateAvailable.has_value();
    updateTitle_ = updateAvailable ? L10n::text("LOGIN_UPDATE_AVAILABLE", "Update Available…", "")
                                   : L10n::text("LOGIN_UPDATE_CHECK", "Check for Updates…", "");
}

void StatusMenuModel::setDevices(const std::vector<StatusDevice>& devices)
{
    deviceItems_.clear();
    for (const StatusDevice& device : devices)
        deviceItems_.push_back({device.fguid, device.name, deviceBadges(device.dfu, device.faults)});
    // Plain text order: capitals before small letters.
    std::stable_sort(deviceItems_.begin(), deviceItems_.end(),
                     [](const StatusDeviceItem& a, const StatusDeviceItem& b) { return a.title < b.title; });
}

std::string StatusMenuModel::toolTip() const
{
    if (deviceItems_.empty())
        return L10n::text("LOGIN_TOOLTIP_NO_DEVICE", "No device connected", "");
    std::string out;
    for (const StatusDeviceItem& item : deviceItems_) {
        // The separator goes before each line but the first, so the text has no trailing newline.
        if (!out.empty())
            out += '\n';
        out += item.badges.item ? L10n::text("LOGIN_TOOLTIP_DEVICE_ATTENTION", "%@: needs attention", "", {item.title})
                                : L10n::text("LOGIN_TOOLTIP_DEVICE_OK", "%@: OK", "", {item.title});
    }
    return out;
}

const std::string& StatusMenuModel::iconName() const
{
    // Static because the method returns a reference, which must outlive the call.
    static const std::string normal = normalIcon, alert = alertIcon;
    return faultBadge_ || updateBadge_ || signinBadge_ ? alert : normal;
}

}  // namespace quiven::status

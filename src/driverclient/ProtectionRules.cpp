/*
 * Judges how a device is protected from its reported mode and password state, and whether a
 * container inherits its password. A shared helper needs both values, so missing data makes a test
 * false, except where old firmware decides alone.
 */
#include "driverclient/ProtectionRules.h"

#include "deviceapi/StoragePasswordState.h"

namespace quiven {

namespace {

// The device's mode and password state when both are there.
struct DeviceProtection {
    int64_t mode;
    int64_t pwd;
};

std::optional<DeviceProtection> protection(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo)
{
    if (!hwconf || !hwconf->mode || !fwinfo || !fwinfo->tpm || !fwinfo->tpm->pwd)
        return std::nullopt;
    return DeviceProtection{*hwconf->mode, *fwinfo->tpm->pwd};
}

}  // namespace

bool passkeyProtected(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo)
{
    auto p = protection(hwconf, fwinfo);
    return p && p->mode == 2 && p->pwd != 0;
}

bool passwordProtected(VendorVersion firmware, const std::optional<LogHWConf>& hwconf,
                       const std::optional<LogFWInfo>& fwinfo)
{
    // Up to and including kPasswordFirmware the records are not consulted; the answer is true even
    // when both are empty.
    if (firmware <= kPasswordFirmware)
        return true;
    auto p = protection(hwconf, fwinfo);
    return p && p->mode == 1 && p->pwd != 0;
}

bool unprotected(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo)
{
    auto p = protection(hwconf, fwinfo);
    // Not the opposite of the other two tests: on newer firmware, mode 0 with pwd 1 fails all
    // three.
    return p && p->mode == 0 && p->pwd == 0;
}

bool passwordInherited(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                       const std::optional<NSInfo>& container)
{
    return unprotected(hwconf, fwinfo) && container && container->pwd &&
           *container->pwd == static_cast<int64_t>(StoragePasswordState::inherited);
}

}  // namespace quiven

/*
 * Each rule works only from the records passed in and keeps no state between calls. Missing fields
 * lead to none, false, a skipped port or an empty name, not to an error. hostsOfPorts screens its
 * ports through hasDriverPrefix; needsSetup takes the firmware version and recovery flag as
 * arguments instead of deriving them.
 */
#include "driverclient/DeviceSetupRules.h"

#include <algorithm>

namespace quiven {

std::optional<VendorVersion> lowestVendorVersion(const std::map<uint16_t, DriverPort>& ports)
{
    // Empty until the first port, so no placeholder such as 0.0.0 can win the comparison.
    std::optional<VendorVersion> lowest;
    for (const auto& [cntlid, port] : ports)
        if (!lowest || port.vendorVer() < *lowest)
            lowest = port.vendorVer();
    return lowest;
}

std::optional<bool> recoveryState(const std::optional<LogFWInfo>& fwinfo)
{
    if (!fwinfo || !fwinfo->qvn || !fwinfo->qvn->slot)
        return std::nullopt;
    return *fwinfo->qvn->slot == 0;
}

bool needsSetup(VendorVersion firmware, const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                bool recovery)
{
    if (recovery)
        return false;
    if (!fwinfo || !fwinfo->pool || fwinfo->pool->state != "PLS_ONLINE")
        return false;
    // 0.0.0 means the version is unknown; without this test it would pass as old firmware below.
    if (firmware == VendorVersion{})
        return false;
    // 1.5.0 itself still takes this branch, so hwconf is ignored for it.
    if (firmware <= kSetupThreshold) {
        if (!fwinfo->tpm || !fwinfo->tpm->pwd)
            return false;
        return *fwinfo->tpm->pwd == 0;
    }
    if (!hwconf || !hwconf->mode)
        return false;
    // A mode of -1 needs set-up; 0 or more does not.
    return *hwconf->mode < 0;
}

bool hasDriverPrefix(const PortInfo& port, const std::vector<CtlrPortDriverPrefix>& prefixes)
{
    // A port without a driver, or an empty prefix list, gives false, so hostsOfPorts keeps the
    // port.
    return port.hostdrv && std::any_of(prefixes.begin(), prefixes.end(), [&](CtlrPortDriverPrefix prefix) {
               return port.hostdrv->starts_with(rawValue(prefix));
           });
}

HostNames hostsOfPorts(const LogPortInfo& page, const std::optional<std::string>& self, bool excludeSelf,
                       const std::vector<CtlrPortDriverPrefix>& excludeDrivers)
{
    HostNames hosts;
    for (const auto& [key, port] : page.portinfos) {
        if (port.loop.value_or(false))
            continue;
        if (port.state && *port.state != "PS_QRUN")
            continue;
        if (hasDriverPrefix(port, excludeDrivers))
            continue;
        if (!port.hostid || !port.hostname)
            continue;
        // Without self nothing is excluded, even with excludeSelf.
        if (excludeSelf && self && *port.hostid == *self)
            continue;
        hosts[*port.hostid] = *port.hostname;
    }
    return hosts;
}

HandoffSessionMetadata handoffMetadataOf(const HandoffConfig& config, std::string containerName,
                                         const std::optional<LogPortInfo>& page)
{
    HandoffSessionMetadata metadata{std::move(containerName), std::string(), std::string(), config};
    if (!page)
        return metadata;
    for (const auto& [key, port] : page->portinfos) {
        // Unlike in hostsOfPorts, a missing state rejects the port: an empty optional never equals
        // the text.
        if (port.loop.value_or(false) || port.state != "PS_QRUN" || !port.aer.value_or(true) || !port.hostid)
            continue;
        // Separate tests, so a host that is both source and destination fills both names.
        if (*port.hostid == config.srcId)
            metadata.srcHostname = port.hostname.value_or(std::string());
        if (*port.hostid == config.dstId)
            metadata.dstHostname = port.hostname.value_or(std::string());
    }
    return metadata;
}

}  // namespace quiven

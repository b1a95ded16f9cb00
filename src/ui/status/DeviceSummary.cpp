/*
 * Gathers one device's facts from several driver client queries into a plain struct of texts that
 * are ready to show. Missing records do not make it fail; they lead to the fallbacks.
 */
#include "ui/status/DeviceSummary.h"

#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"

namespace quiven {

DeviceSummary deviceSummary(const DriverClient& client, const std::string& fguid)
{
    const auto hwconf = client.getHWConfForDevice(fguid);
    const auto fwinfo = client.getFWInfoForDevice(fguid);
    DeviceSummary summary;
    summary.name = deviceName(hwconf, fwinfo, fguid);
    const auto type = client.getDeviceTypeForDevice(fguid);
    summary.type = type ? std::string(name(*type)) : "Unknown";
    // The build text is a second choice, for when firmwareVersion() finds none.
    if (auto firmware = firmwareVersion(fwinfo))
        summary.firmware = *firmware;
    else if (fwinfo && fwinfo->qvn && fwinfo->qvn->version)
        summary.firmware = *fwinfo->qvn->version;
    else
        summary.firmware = "Unknown";
    summary.config = hwconf && hwconf->mode ? std::to_string(*hwconf->mode) : "Unknown";
    // An unknown state counts as not in recovery.
    summary.recovery = client.getDeviceDFUState(fguid).value_or(false);
    return summary;
}

}  // namespace quiven

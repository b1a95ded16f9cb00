// The rules that turn one device's cached records into its versions, recovery state, need of
// set-up, hosts and handoff display data. Pure functions of the records: the driver client
// reads the records and applies them.
#pragma once

#include "foundation/ports/DriverPort.h"
#include "handoff/HandoffSessionMetadata.h"
#include "logpages/CtlrPortDriverPrefix.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogPortInfo.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

// Up to and including this firmware the device password state is the firmware record's security
// chip part; after it the hardware configuration's mode.
inline constexpr VendorVersion kSetupThreshold{1, 5, 0};

using HostNames = std::map<std::string, std::string>;

// The smallest vendor version of the ports, whatever their state; none without ports.
std::optional<VendorVersion> lowestVendorVersion(const std::map<uint16_t, DriverPort>& ports);
// Whether the device runs its recovery firmware (slot 0); none while the record, its device part
// or the slot is missing.
std::optional<bool> recoveryState(const std::optional<LogFWInfo>& fwinfo);
// Whether a device in this state still has to be set up; false whenever an input is missing.
bool needsSetup(VendorVersion firmware, const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                bool recovery);
// Whether the port's host driver begins with the prefix of one of the kinds.
bool hasDriverPrefix(const PortInfo& port, const std::vector<CtlrPortDriverPrefix>& prefixes);
// Host id -> host name of the ports that are not looped back, not in a state other than PS_QRUN
// (no state counts), not of an excluded driver and that name their host; this host (self) only
// without excludeSelf. A host on several ports keeps the name of the last.
HostNames hostsOfPorts(const LogPortInfo& page, const std::optional<std::string>& self, bool excludeSelf,
                       const std::vector<CtlrPortDriverPrefix>& excludeDrivers);
// The session's display data: the host names from the running ports (a port without state or
// with aer false names no host) whose host id is the source or destination.
HandoffSessionMetadata handoffMetadataOf(const HandoffConfig& config, std::string containerName,
                                         const std::optional<LogPortInfo>& page);

}  // namespace quiven

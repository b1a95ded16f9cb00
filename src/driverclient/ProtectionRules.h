// How a device and one of its containers are protected, from the device's hardware
// configuration (mode), its firmware record (the security chip's pwd), its firmware version and
// the container's record. Pure functions: an absent record or field makes a rule false (the
// firmware rule of the password protection aside).
#pragma once

#include "foundation/ports/VendorVersion.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/NSInfo.h"

#include <optional>

namespace quiven {

// Firmware up to and including this counts as password-protected whatever the records say.
inline constexpr VendorVersion kPasswordFirmware{1, 5, 0};

// mode 2 and a device password set.
bool passkeyProtected(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo);
// Firmware up to 1.5.0 (also 0.0.0, an unknown version); or mode 1 and a device password set.
bool passwordProtected(VendorVersion firmware, const std::optional<LogHWConf>& hwconf,
                       const std::optional<LogFWInfo>& fwinfo);
// mode 0 and no device password.
bool unprotected(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo);
// An unprotected device and a container of the inherited password state (2).
bool passwordInherited(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                       const std::optional<NSInfo>& container);

}  // namespace quiven

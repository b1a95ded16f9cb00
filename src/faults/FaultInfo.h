// One fault of a device, whether the device reported it or a check on the host raised it.
#pragma once

#include <optional>
#include <string>

#include "faults/FaultPriority.h"
#include "security/JSONValue.h"
#include "security/Rfc3339.h"

namespace quiven {

struct FaultInfo {
    std::optional<std::string> event;  // a FaultEventName raw value, or any text the device uses
    std::optional<std::string> mguid;
    std::optional<std::string> fguid;
    std::optional<Date> ts;
    std::optional<bool> inject;
    std::optional<bool> visible;
    std::optional<FaultPriority> prio;
    std::optional<std::string> fru;
    std::optional<std::string> pn;
    std::optional<std::string> sn;
    std::optional<JSONValue> data;

    // Field by field in declaration order; absent equals only absent.
    bool operator==(const FaultInfo&) const = default;
};

}  // namespace quiven

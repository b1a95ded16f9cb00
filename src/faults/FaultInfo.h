// One fault of a device, whether the device reported it or a check on the host raised it, and
// the dictionary of a device's faults by key.
#pragma once

#include <map>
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

    // A visible fault of the device as a whole: no unit named, not a container's fault, and not
    // the link fault of one port (a "host.port_training" fault whose data is a number).
    bool isDeviceFault() const;

    // JSON keys are the field names, in this order (the coder is in faults/FaultCoding.h).
    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("event", s.event);
        v("mguid", s.mguid);
        v("fguid", s.fguid);
        v("ts", s.ts);
        v("inject", s.inject);
        v("visible", s.visible);
        v("prio", s.prio);
        v("fru", s.fru);
        v("pn", s.pn);
        v("sn", s.sn);
        v("data", s.data);
    }
};

// A device's faults by key: the device's own keys for the faults it reports, a new UUID text for
// each fault the host raises. Nothing reads the keys but the code that files the faults.
using FaultDictionary = std::map<std::string, FaultInfo>;

}  // namespace quiven

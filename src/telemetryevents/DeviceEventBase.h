// One device event record: its name, GUIDs, time, flags, priority, the field-replaceable unit it
// concerns and its links. The payload of a device event adds its own keys to the same object.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/Json.h"
#include "security/Rfc3339.h"
#include "telemetryevents/EventPriority.h"

namespace quiven {

struct DeviceEventBase {
    std::string event;                        // "event": "hw.1pod" for the first power-on report
    std::string mguid;                        // "mguid"
    std::string fguid;                        // "fguid"
    std::optional<std::string> parentEventID; // "parent"
    Date ts;                                  // "ts": when it happened on the device
    bool visible = false;                     // "visible"
    std::optional<bool> inject;               // "inject"
    EventPriority priority = EventPriority::low;  // "prio"
    std::optional<std::string> fru;           // "fru"
    std::optional<std::string> pn;            // "pn"
    std::optional<std::string> sn;            // "sn"
    std::optional<std::vector<std::map<std::string, std::string>>> urls;  // "urls"; [] is kept

    bool operator==(const DeviceEventBase&) const = default;

    // Its keys into the object being written, in their order.
    void encodeFields(json::ObjectWriter& writer) const;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceEventBase> {
    static Result<quiven::DeviceEventBase> decode(const Node& n);
};

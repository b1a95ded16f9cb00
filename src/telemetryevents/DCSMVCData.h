// The event data of a general-metadata event: a JSON document (the senders put one device log
// under its name) and how the receiver may treat its keys.
#pragma once

#include <expected>
#include <optional>

#include "json/Json.h"
#include "security/JSONValue.h"
#include "telemetryevents/VorcastEventError.h"
#include "telemetryevents/VorcastEventType.h"

namespace quiven {

class DCSMVCData {
public:
    struct MetadataKeyAttributes {
        std::optional<bool> flattenableDict;  // "flattenable_dict": a statistics log
        bool operator==(const MetadataKeyAttributes&) const = default;
    };

    // eventType becomes GeneralMetadata.
    DCSMVCData(JSONValue metadata, std::optional<MetadataKeyAttributes> metadataKeyAttrs);

    // "evt_type" keeps either type it reads; "metadata_key_attrs" in any unreadable form (missing,
    // null, not an object, a flag that is not a Boolean) leaves the attributes absent.
    static std::expected<DCSMVCData, VorcastEventError> decode(const json::Node& node);
    // "metadata_key_attrs" is always written, {} when the attributes or their flag are absent.
    std::expected<json::Value, VorcastEncodingError> encode() const;

    VorcastEventType eventType() const { return eventType_; }
    const JSONValue& metadata() const { return metadata_; }
    const std::optional<MetadataKeyAttributes>& metadataKeyAttrs() const { return metadataKeyAttrs_; }

private:
    DCSMVCData(VorcastEventType eventType, JSONValue metadata, std::optional<MetadataKeyAttributes> attrs);

    VorcastEventType eventType_;
    JSONValue metadata_;
    std::optional<MetadataKeyAttributes> metadataKeyAttrs_;
};

}  // namespace quiven

// One page of the device events the service holds for a device, as the event list answers it:
// each event a DeviceEventRecord (the device event record with its data document and whether it
// was resolved, all in one object), whether more pages follow and the marker that asks for the
// next one. The page is only ever decoded; a record is also written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/Json.h"
#include "security/JSONValue.h"
#include "telemetryevents/DeviceEventBase.h"

namespace quiven {

struct DeviceEventRecord : DeviceEventBase {
    DeviceEventRecord(DeviceEventBase record, JSONValue data, bool resolved)
        : DeviceEventBase(std::move(record)), data(std::move(data)), resolved(resolved)
    {
    }

    JSONValue data;         // "data": any JSON value but a bare null
    bool resolved = false;  // "resolved"

    bool operator==(const DeviceEventRecord&) const = default;
};

struct DeviceEventResponse {
    std::vector<DeviceEventRecord> results;  // "results", in the answer's order
    bool more = false;                       // "more_results"
    std::optional<std::string> pageMarker;   // "page_marker": passed back unchanged for the next page
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceEventRecord> {
    // "data" and "resolved", then the record's own keys from the same object.
    static Result<quiven::DeviceEventRecord> decode(const Node& n);
    // The same keys in the same order; fails only for data JSON cannot hold.
    static std::expected<Value, quiven::JSONValue::JSONValueEncodingError> encode(const quiven::DeviceEventRecord& record);
};
template <>
struct quiven::json::Coder<quiven::DeviceEventResponse> {
    static Result<quiven::DeviceEventResponse> decode(const Node& n);
};

/*
 * Decodes a page of device events and converts single records both ways. The page asks for its
 * list as DeviceEventRecord, whose coder handles the keys that a record adds to DeviceEventBase.
 */
#include "telemetryevents/DeviceEventResponse.h"

#include "security/JSONCoders.h"

namespace quiven::json {

Result<DeviceEventRecord> Coder<DeviceEventRecord>::decode(const Node& n)
{
    QV_TRY(auto object, ObjectReader::from(n));
    QV_TRY(auto data, object.required<JSONValue>("data"));
    QV_TRY(auto resolved, object.required<bool>("resolved"));
    // Reads the same node a second time, because the base keys lie beside "data" and "resolved"
    // and not in a nested object. DeviceEventRecord has no default constructor, so all three parts
    // must be ready before it is built.
    QV_TRY(auto record, decodeNode<DeviceEventBase>(n));
    return DeviceEventRecord(std::move(record), std::move(data), resolved);
}

std::expected<Value, JSONValue::JSONValueEncodingError> Coder<DeviceEventRecord>::encode(const DeviceEventRecord& record)
{
    auto data = record.data.encode();
    if (!data)
        return std::unexpected(std::move(data.error()));
    ObjectWriter writer;
    writer.set("data", *data);
    writer.set("resolved", record.resolved);
    record.encodeFields(writer);
    return writer.take();
}

Result<DeviceEventResponse> Coder<DeviceEventResponse>::decode(const Node& n)
{
    QV_TRY(auto object, ObjectReader::from(n));
    DeviceEventResponse response;
    QV_TRY(response.results, object.required<std::vector<DeviceEventRecord>>("results"));
    QV_TRY(response.more, object.required<bool>("more_results"));
    QV_TRY(response.pageMarker, object.optional<std::string>("page_marker"));
    return response;
}

}  // namespace quiven::json

/*
 * Maps the first power-on payload to and from a flat JSON object, with the same keys in both
 * directions. Decoding stops at the first key that fails and returns its error, not a half-filled
 * struct.
 */
#include "telemetryevents/Device1PodMetadata.h"

#include "security/JSONCoders.h"

namespace quiven::json {

Result<Device1PodMetadata> Coder<Device1PodMetadata>::decode(const Node& n)
{
    QV_TRY(auto object, ObjectReader::from(n));
    Device1PodMetadata metadata;
    // VorcastEventDecoder depends on this strictness: device event data without "1pod_ts" fails
    // here with a decoding error, and the event is then read again with untyped data.
    QV_TRY(metadata.firstPowerOnTS, object.required<Date>("1pod_ts"));
    QV_TRY(metadata.kextVersion, object.required<std::string>("kext_version"));
    QV_TRY(metadata.appVersion, object.required<std::string>("app_version"));
    QV_TRY(metadata.qvnVersion, object.required<std::string>("qvn_version"));
    QV_TRY(metadata.hostHardware, object.required<std::string>("host_hardware"));
    QV_TRY(metadata.hostSoftware, object.required<std::string>("host_software"));
    return metadata;
}

Value Coder<Device1PodMetadata>::encode(const Device1PodMetadata& metadata)
{
    ObjectWriter writer;
    writer.set("1pod_ts", metadata.firstPowerOnTS);
    writer.set("kext_version", metadata.kextVersion);
    writer.set("app_version", metadata.appVersion);
    writer.set("qvn_version", metadata.qvnVersion);
    writer.set("host_hardware", metadata.hostHardware);
    writer.set("host_software", metadata.hostSoftware);
    return writer.take();
}

}  // namespace quiven::json

// Telemetry event documents as senders write them, for the tests of the event decoder and of
// the frames that carry events.
#pragma once

#include <string>

#include "json/Json.h"

namespace quiven::vorcast_samples {

// A general-metadata event carrying one statistics log, with a correlation id and host fields.
inline const std::string kGeneralMetadataEvent =
    R"({"evt_data":{"evt_type":"DCSM_GENERAL_METADATA","metadata":{"pool_stats":{"reads":12,"pools":[1,2]}},)"
    R"("metadata_key_attrs":{"flattenable_dict":true}},"correlation_id":"ABC_1735787045","device_id":"ABC",)"
    R"("ts":"2025-01-02T03:04:05.678Z","evt_sub":"qcsn_ABC","hostname":"studio","hostid":"h-7"})";

// The "evt_data" of a first power-on report; `data` replaces its payload.
inline std::string deviceEventData(const std::string& data)
{
    return R"({"evt_type":"DEVICE_EVENT","resolve":true,"data":)" + data +
           R"(,"event":"hw.1pod","mguid":"M-1","fguid":"ABC","ts":"2024-06-01T08:00:00.000Z","visible":false,)"
           R"("inject":false,"prio":"hi","urls":[]})";
}

inline const std::string kFirstPowerOnData =
    R"({"1pod_ts":"2024-06-01T08:00:00.000Z","kext_version":"2.1.0","app_version":"1.4.2","qvn_version":"5.0.3",)"
    R"("host_hardware":"Mac14,3","host_software":"14.5"})";

// A device event document around the given "evt_data".
inline std::string deviceEvent(const std::string& eventData)
{
    return R"({"evt_data":)" + eventData + R"(,"device_id":"ABC","ts":"2025-01-02T03:04:05.678Z","evt_sub":"qcsn_ABC"})";
}

// The event document with one key of its "evt_data" replaced (or added) by the given JSON, or
// removed when the JSON is empty.
inline std::string withEventDataKey(const std::string& event, const std::string& key, const std::string& valueJSON)
{
    auto document = json::Value::parse(event);
    if (valueJSON.empty())
        document["evt_data"].erase(key);
    else
        document["evt_data"][key] = json::Value::parse(valueJSON);
    return document.dump();
}

// The same for a top-level key.
inline std::string withKey(const std::string& event, const std::string& key, const std::string& valueJSON)
{
    auto document = json::Value::parse(event);
    if (valueJSON.empty())
        document.erase(key);
    else
        document[key] = json::Value::parse(valueJSON);
    return document.dump();
}

}  // namespace quiven::vorcast_samples

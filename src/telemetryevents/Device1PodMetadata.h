// The payload of a device's first power-on report. Every key is required; an empty text is a
// valid value of each text (the sender writes one for what it does not know).
#pragma once

#include <string>

#include "json/Json.h"
#include "security/Rfc3339.h"

namespace quiven {

struct Device1PodMetadata {
    Date firstPowerOnTS;       // "1pod_ts"
    std::string kextVersion;   // "kext_version"
    std::string appVersion;    // "app_version"
    std::string qvnVersion;    // "qvn_version": the device's firmware
    std::string hostHardware;  // "host_hardware"
    std::string hostSoftware;  // "host_software"

    bool operator==(const Device1PodMetadata&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::Device1PodMetadata> {
    static Result<quiven::Device1PodMetadata> decode(const Node& n);
    static Value encode(const quiven::Device1PodMetadata& metadata);
};

// One entry of the firmware catalogue: one published image version. Every key is required and
// always written; the update checker also stores the record beside a downloaded image.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cloud/firmware/FirmwareAPIEnumerations.h"
#include "cloud/firmware/FirmwareAPIExtraMetadata.h"
#include "json/Json.h"

namespace quiven {

struct FirmwareAPIMetadata {
    std::string signature;                              // "signature", as the service sends it
    FirmwareAPIImageName name{};                        // "image_name"
    std::string version;                                // "image_version"
    std::vector<FirmwareAPISuffixBuildAttr> buildAttrs; // "image_build_attrs"
    std::string filename;                               // "image_filename"
    FirmwareAPIStabilityClass stability{};              // "stability_class"
    std::vector<FirmwareAPITag> tags;                   // "tags"
    bool available = false;                             // "available"
    FirmwareAPIExtraMetadata extra;                     // "extra_metadata"

    bool operator==(const FirmwareAPIMetadata&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::FirmwareAPIMetadata> {
    static Result<quiven::FirmwareAPIMetadata> decode(const Node& n);
    static Value encode(const quiven::FirmwareAPIMetadata& metadata);
};

template <>
struct std::hash<quiven::FirmwareAPIMetadata> {
    size_t operator()(const quiven::FirmwareAPIMetadata& metadata) const noexcept;
};

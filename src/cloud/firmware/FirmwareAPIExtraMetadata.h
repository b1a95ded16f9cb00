// The optional details of one published image version. An empty record is written as {}.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "json/Json.h"

namespace quiven {

struct FirmwareAPIExtraMetadata {
    std::optional<std::string> releaseNotes;      // "release_notes"
    std::optional<int64_t> estimatedInstallSecs;  // "est_install_secs"

    bool operator==(const FirmwareAPIExtraMetadata&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::FirmwareAPIExtraMetadata> {
    static Result<quiven::FirmwareAPIExtraMetadata> decode(const Node& n);
    static Value encode(const quiven::FirmwareAPIExtraMetadata& extra);
};

template <>
struct std::hash<quiven::FirmwareAPIExtraMetadata> {
    size_t operator()(const quiven::FirmwareAPIExtraMetadata& extra) const noexcept;
};

// A registered device's contact; both members may be missing.
#pragma once

#include "json/Json.h"

#include <optional>
#include <string>

namespace quiven {

struct DeviceContactInfo {
    std::optional<std::string> email;
    std::optional<std::string> displayNote;  // "display_note"

    bool operator==(const DeviceContactInfo&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceContactInfo> {
    static Result<quiven::DeviceContactInfo> decode(const Node& n);
    static Value encode(const quiven::DeviceContactInfo& contact);
};

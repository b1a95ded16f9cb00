// A text property of a registry entry or of the nearest ancestor that has the key; none when
// no entry has it or its value is not text.
#pragma once

#include "foundation/iokit/IOKitHelpers.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quiven {

inline std::optional<std::string> registryText(platform::iokit::io_object_t entry, const char* key)
{
    auto value = searchIORegistryProperty(entry, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

}  // namespace quiven

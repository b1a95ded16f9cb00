// How a container is protected, as the device reports it in its container record ("pwd").
#pragma once

#include <cstdint>
#include <optional>

namespace quiven {

enum class StoragePasswordState : int {
    none = 0,
    custom = 1,
    inherited = 2,
    passkey = 3,
};

// The case of a raw value; nothing for any value outside 0-3.
constexpr std::optional<StoragePasswordState> storagePasswordStateFromRawValue(int64_t raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<StoragePasswordState>(raw);
}

}  // namespace quiven

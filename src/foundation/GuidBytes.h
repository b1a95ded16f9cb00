// A GUID text (groups of 4, 2, 2, 2 and 6 bytes in hexadecimal, joined by "-") as the 16 bytes
// it writes, left to right: the challenge a project passkey signs to unlock its project, as the
// device checks it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quiven {

using GuidBytes = std::array<uint8_t, 16>;

// None when the text is not a GUID (the parser logs why).
std::optional<GuidBytes> guidBytes(const std::string& text);

}  // namespace quiven

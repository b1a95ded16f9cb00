// UTF-8 validity, the rule by which keychain values are turned into text and back.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quiven {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool isValidUtf8(std::span<const uint8_t> bytes);
bool isValidUtf8(std::string_view text);

}  // namespace quiven

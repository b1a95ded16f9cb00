// Standard base64 (RFC 4648 alphabet with "=" padding).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

std::string base64Encode(std::span<const uint8_t> bytes);

// Strict decoding: the length is a multiple of 4, "=" stands only at the end (at most two), and
// no other character (whitespace included) is accepted. Returns nothing for any other text.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace quiven

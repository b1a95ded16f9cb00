// Bytes as lowercase hexadecimal text and back, as the device keeps keys, digests and salts in
// its saved state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

std::string hexText(const uint8_t* bytes, size_t count);
// The bytes of an even run of hex digits; empty when a character is not a hex digit (a trailing
// odd digit is ignored).
std::vector<uint8_t> hexBytes(const std::string& text);

}  // namespace sim

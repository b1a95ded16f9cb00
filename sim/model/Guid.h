// GUIDs in the text form of groups of 8, 3 and 5 bytes ("0011223344556677-8899AA-BBCCDDEEFF")
// and in the device's byte order (each group reversed), as Identify data carries them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

using Guid16 = std::array<uint8_t, 16>;

// Bytes in text order, or nullopt when the text is not a GUID.
std::optional<Guid16> parseGuid(const std::string& text);
std::string formatGuid(const Guid16& textOrder);
// Text order to device order and back (the conversion is its own inverse).
Guid16 swapGuid(const Guid16& bytes);
// A new GUID from a seed text (stable: the same seed gives the same GUID).
std::string guidFromSeed(const std::string& seed);
// A UUID text (8-4-4-4-12, upper case) from a seed text.
std::string uuidFromSeed(const std::string& seed);

}  // namespace sim

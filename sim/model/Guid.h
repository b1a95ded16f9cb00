// GUIDs in the text form of groups of 8, 3 and 5 bytes ("0011223344556677-8899AA-BBCCDDEEFF")
// and in the device's byte order (each group reversed), as Identify data carries them. The text
// is read and written by the driver library's GUID functions (driver/guid.h), so the stand-in
// accepts exactly the texts the library does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

using Guid16 = std::array<uint8_t, 16>;

// The bytes of a GUID text in device order, or nullopt when the text is not a GUID.
std::optional<Guid16> guidDeviceBytes(const std::string& text);
// The text of bytes in device order.
std::string guidText(const Guid16& deviceOrder);
// A new GUID from a seed text (stable: the same seed gives the same GUID).
std::string guidFromSeed(const std::string& seed);
// A UUID text (8-4-4-4-12, upper case) from a seed text.
std::string uuidFromSeed(const std::string& seed);

}  // namespace sim

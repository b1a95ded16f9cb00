// The stand-in's firmware file: a 128-byte header, then the payload. Little-endian.
//   0  magic "QVFW"            4  header version (1)
//   8  platform, NUL-padded    40 version text, NUL-padded    72 fr text, NUL-padded
//   88 payload length          96 SHA-256 of the payload
// A commit accepts an image only when the header is whole, the platform is the device's, the
// file is exactly header plus payload and the digest matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace sim {

struct Device;

struct FirmwareHeader {
    char magic[4];
    uint32_t headerVersion;
    char platform[32];
    char version[32];
    char fr[16];
    uint64_t length;
    uint8_t sha256[32];
};
static_assert(sizeof(FirmwareHeader) == 128);
static_assert(offsetof(FirmwareHeader, length) == 88);
static_assert(std::is_trivially_copyable_v<FirmwareHeader>);

inline constexpr char kFirmwareMagic[4] = {'Q', 'V', 'F', 'W'};

struct FirmwareIdentity {
    std::string version;
    std::string fr;
};

// The image's version when it is a valid firmware file for the platform; nullopt otherwise,
// with the reason in *why.
std::optional<FirmwareIdentity> checkFirmwareImage(std::span<const uint8_t> image, const std::string& platform,
                                                   std::string* why);
// A valid image for tests and the control commands.
std::vector<uint8_t> makeFirmwareImage(const std::string& platform, const std::string& version,
                                       const std::string& fr, std::span<const uint8_t> payload);
// Writes the payload's SHA-256 into the header (a whole header is required; else nothing).
void recomputeFirmwareDigest(std::vector<uint8_t>& image);
// Activates the committed image (after a subsystem reset). True when one was waiting.
bool activatePendingFirmware(Device& dev);

}  // namespace sim

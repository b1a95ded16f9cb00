/*
 * Builds firmware files and checks them before a device takes on their version. checkFirmwareImage
 * returns the identity that a commit stores as pending, and activatePendingFirmware later copies
 * it into the device. Builder and checker must agree on the header fields and on what the digest
 * covers.
 */
#include "sim/commands/FirmwareImage.h"

#include "sim/model/Model.h"

#include <cstring>
#include <openssl/sha.h>

namespace sim {

namespace {
std::string field(const char* p, size_t n)
{
    // strnlen stops at n, so a field filled to its last byte without a NUL is still read in
    // bounds.
    return std::string(p, strnlen(p, n));
}
}  // namespace

std::optional<FirmwareIdentity> checkFirmwareImage(std::span<const uint8_t> image, const std::string& platform,
                                                   std::string* why)
{
    auto refuse = [&](const char* reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    FirmwareHeader h{};
    if (image.size() < sizeof h)
        return refuse("shorter than the header");
    std::memcpy(&h, image.data(), sizeof h);
    if (std::memcmp(h.magic, kFirmwareMagic, 4) != 0 || h.headerVersion != 1)
        return refuse("not a firmware file");
    if (field(h.platform, sizeof h.platform) != platform)
        return refuse("firmware for another model");
    // The size check above keeps this subtraction from wrapping, and equality here bounds the hash
    // below: a 1128-byte file must state 1000.
    if (h.length != image.size() - sizeof h)
        return refuse("length does not match the file");
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(image.data() + sizeof h, h.length, digest);
    if (std::memcmp(digest, h.sha256, sizeof digest) != 0)
        return refuse("digest does not match");
    return FirmwareIdentity{field(h.version, sizeof h.version), field(h.fr, sizeof h.fr)};
}

std::vector<uint8_t> makeFirmwareImage(const std::string& platform, const std::string& version,
                                       const std::string& fr, std::span<const uint8_t> payload)
{
    FirmwareHeader h{};
    std::memcpy(h.magic, kFirmwareMagic, 4);
    h.headerVersion = 1;
    // The zeroed header and the size - 1 limit keep a final NUL; platform text is cut at 31
    // characters.
    std::strncpy(h.platform, platform.c_str(), sizeof h.platform - 1);
    std::strncpy(h.version, version.c_str(), sizeof h.version - 1);
    std::strncpy(h.fr, fr.c_str(), sizeof h.fr - 1);
    h.length = payload.size();
    SHA256(payload.data(), payload.size(), h.sha256);
    std::vector<uint8_t> out(sizeof h + payload.size());
    std::memcpy(out.data(), &h, sizeof h);
    if (!payload.empty())
        std::memcpy(out.data() + sizeof h, payload.data(), payload.size());
    return out;
}

void recomputeFirmwareDigest(std::vector<uint8_t>& image)
{
    if (image.size() < sizeof(FirmwareHeader))
        return;
    // The length field is left alone, so an image that was resized still fails the length check.
    SHA256(image.data() + sizeof(FirmwareHeader), image.size() - sizeof(FirmwareHeader),
           image.data() + offsetof(FirmwareHeader, sha256));
}

bool activatePendingFirmware(Device& dev)
{
    if (!dev.firmware.pending)
        return false;
    dev.version = dev.firmware.pending->version;
    dev.fr = dev.firmware.pending->fr;
    // Cleared so that a second call changes nothing and returns false.
    dev.firmware.pending.reset();
    return true;
}

}  // namespace sim

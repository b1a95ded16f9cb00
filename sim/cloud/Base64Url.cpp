/*
 * Turns bytes into both base64 forms through one encoder that differs by alphabet and padding;
 * decoding is left to the device side's function.
 */
#include "sim/cloud/Base64Url.h"

#include "sim/commands/P256.h"

#include <openssl/rand.h>

#include <vector>

namespace sim::cloud {

namespace {

// Each three bytes become four characters of 6 bits, highest bits first. A rest of one byte gives
// two characters and a rest of two gives three: the byte 0x4D alone splits into 19 and 16, "TQ",
// or "TQ==" with padding.
std::string encode(std::span<const uint8_t> bytes, const char* alphabet, bool pad)
{
    std::string out;
    // Rounds up to whole groups, which is exact with padding and at most two characters too many
    // without.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            out += alphabet[(v >> shift) & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2)
            out += alphabet[(v >> 6) & 63];
        if (pad)
            out.append(3 - rest, '=');
    }
    return out;
}

std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string base64url(std::span<const uint8_t> bytes)
{
    return encode(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

std::string base64url(std::string_view text) { return base64url(bytesOf(text)); }

std::optional<std::string> base64urlText(std::string_view text)
{
    auto bytes = sim::base64urlDecode(text);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::string base64(std::string_view bytes)
{
    return encode(bytesOf(bytes), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

// The argument counts raw bytes, not characters: the default 32 come out as 43 characters.
std::string randomToken(size_t bytes)
{
    std::vector<uint8_t> raw(bytes);
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    return base64url(raw);
}

}  // namespace sim::cloud

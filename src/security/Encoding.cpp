/*
 * Rewrites text between the two base64 alphabets, reads hex, and hashes a device's identity into a
 * checksum. The checksum gathers its parts in one buffer before hashing, with hexStringToBytes
 * supplying the leading GUID bytes.
 */
#include "security/Encoding.h"

#include "security/Crypto.h"

#include "maker/hexdigit/hexdigit.h"

#include <algorithm>

namespace quiven {

std::string Encoding::b64urlToBase64(std::string_view from)
{
    std::string out(from);
    std::replace(out.begin(), out.end(), '-', '+');
    std::replace(out.begin(), out.end(), '_', '/');
    // 43 characters leave 43 % 4 = 3 and get one "="; the outer % 4 keeps a length such as 44 from
    // getting four.
    out.append((4 - out.size() % 4) % 4, '=');
    return out;
}

std::string Encoding::base64ToB64url(std::string_view from)
{
    std::string out;
    out.reserve(from.size());
    for (char c : from) {
        if (c == '=')
            continue;
        out += c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return out;
}

std::optional<std::vector<uint8_t>> Encoding::hexStringToBytes(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit(text[i]);
        int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit is the high half: "a1" gives 10 << 4 | 1 = 161.
        out.push_back(uint8_t(high << 4 | low));
    }
    return out;
}

std::expected<std::string, CryptoError> Encoding::generateDeviceIDChecksum(std::string_view deviceFguid,
                                                                          std::string_view orgID, int64_t ttl)
{
    std::string guid(deviceFguid);
    guid.erase(std::remove(guid.begin(), guid.end(), '-'), guid.end());
    auto buffer = hexStringToBytes(guid);
    if (!buffer)
        return std::unexpected(CryptoError::secInternalError("the device GUID is not hexadecimal"));
    std::string ttlText = std::to_string(ttl);
    // The decimal text of ttl goes in, not its binary form, and it comes before orgID. The hash
    // depends on this exact order, with no separators between the parts.
    buffer->insert(buffer->end(), ttlText.begin(), ttlText.end());
    buffer->insert(buffer->end(), orgID.begin(), orgID.end());
    return Crypto::hashStr(*buffer, Crypto::Hash::sha256);
}

}  // namespace quiven

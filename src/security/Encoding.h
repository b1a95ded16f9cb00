// Text conversions for byte values exchanged in URL-safe form.
#pragma once

#include "security/CryptoError.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

struct Encoding {
    // "-" to "+", "_" to "/", then "=" up to a multiple of 4 characters. Nothing is validated.
    static std::string b64urlToBase64(std::string_view from);
    // "+" to "-", "/" to "_", and every "=" removed wherever it stands.
    static std::string base64ToB64url(std::string_view from);
    // Pairs of hex digits (either case) to bytes; nothing for text of odd length or with a
    // character that is not a hex digit.
    static std::optional<std::vector<uint8_t>> hexStringToBytes(std::string_view text);
    // The lowercase hex SHA-256 of the GUID's bytes (dashes removed), the decimal ttl and the
    // organisation id. Fails with secInternalError when the GUID is not hexadecimal.
    static std::expected<std::string, CryptoError> generateDeviceIDChecksum(std::string_view deviceFguid,
                                                                           std::string_view orgID, int64_t ttl);
};

}  // namespace quiven

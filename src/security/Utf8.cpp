/*
 * Checks bytes in one pass: each lead byte gives the sequence length, and the decoded value is
 * then tested. Empty input is valid.
 */
#include "security/Utf8.h"

namespace quiven {

bool isValidUtf8(std::span<const uint8_t> bytes)
{
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t cp;
        if ((b & 0xe0) == 0xc0) {
            length = 2;
            cp = b & 0x1f;
        } else if ((b & 0xf0) == 0xe0) {
            length = 3;
            cp = b & 0x0f;
        } else if ((b & 0xf8) == 0xf0) {
            length = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        // i is below n here, so the subtraction cannot wrap; a sequence cut off at the end is
        // refused.
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            uint8_t c = bytes[i + k];
            if ((c & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3f);
        }
        // Indexed by length, the smallest value that needs that many bytes: C0 80 decodes to 0,
        // below 0x80, and is refused as overlong.
        static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

bool isValidUtf8(std::string_view text)
{
    return isValidUtf8(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace quiven

/*
 * Turns bytes into two lowercase hex digits each, high half first, and reads such text back in
 * either case.
 */
#include "sim/model/Hex.h"

#include "maker/hexdigit/hexdigit.h"

namespace sim {

std::string hexText(const uint8_t* bytes, size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

std::vector<uint8_t> hexBytes(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        // One bad character discards the bytes already decoded, so callers see the same empty
        // result as for empty text.
        if (hi < 0 || lo < 0)
            return {};
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

}  // namespace sim

#include "sim/model/Guid.h"

#include <algorithm>
#include <functional>

namespace sim {

namespace {
constexpr int kGroups[3] = {8, 3, 5};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 16 bytes from a seed by a simple mixing of two std::hash values.
Guid16 seedBytes(const std::string& seed)
{
    Guid16 out{};
    uint64_t a = std::hash<std::string>{}(seed), b = std::hash<std::string>{}(seed + "#");
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(a >> (8 * i));
        out[8 + i] = static_cast<uint8_t>(b >> (8 * i));
    }
    return out;
}
}  // namespace

std::optional<Guid16> parseGuid(const std::string& text)
{
    Guid16 out{};
    size_t pos = 0, k = 0;
    for (int g = 0; g < 3; ++g) {
        for (int i = 0; i < kGroups[g]; ++i) {
            if (pos + 1 >= text.size() + 1 || pos + 2 > text.size())
                return std::nullopt;
            int hi = hexValue(text[pos]), lo = hexValue(text[pos + 1]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out[k++] = static_cast<uint8_t>(hi * 16 + lo);
            pos += 2;
        }
        if (g < 2) {
            if (pos >= text.size() || text[pos] != '-')
                return std::nullopt;
            ++pos;
        }
    }
    if (pos != text.size())
        return std::nullopt;
    return out;
}

std::string formatGuid(const Guid16& b)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    size_t k = 0;
    for (int g = 0; g < 3; ++g) {
        for (int i = 0; i < kGroups[g]; ++i, ++k) {
            out += hex[b[k] >> 4];
            out += hex[b[k] & 15];
        }
        if (g < 2)
            out += '-';
    }
    return out;
}

Guid16 swapGuid(const Guid16& in)
{
    Guid16 out = in;
    std::reverse(out.begin(), out.begin() + 8);
    std::reverse(out.begin() + 8, out.begin() + 11);
    std::reverse(out.begin() + 11, out.end());
    return out;
}

std::string guidFromSeed(const std::string& seed) { return formatGuid(seedBytes(seed)); }

std::string uuidFromSeed(const std::string& seed)
{
    static const char* hex = "0123456789ABCDEF";
    auto b = seedBytes(seed);
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

}  // namespace sim

/*
 * Converts 128-bit numbers between bytes, halves and text. Formatting and parsing join the halves
 * into one native 128-bit integer, so division, multiplication and negation carry across them.
 */
#include "driver/u128.h"

#include <cerrno>
#include <cstring>

#include "driver/report.h"
#include "maker/hexdigit/hexdigit.h"

namespace {

using wide = unsigned __int128;

wide toWide(u128 n) { return (wide(n.hi) << 64) | n.lo; }
u128 fromWide(wide w) { return u128{uint64_t(w), uint64_t(w >> 64)}; }

// The digits of n in base, most significant first, NUL-terminated.
void digits(wide n, int base, char (&text)[129])
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Base 2 is the longest case: 128 digits, plus the NUL in text.
    char rev[128];
    int len = 0;
    // Testing after the division makes zero print as "0".
    do {
        rev[len++] = kDigits[int(n % unsigned(base))];
        n /= unsigned(base);
    } while (n != 0);
    for (int i = 0; i < len; ++i)
        text[i] = rev[len - 1 - i];
    text[len] = '\0';
}

}  // namespace

u128 u128_from_bytes(const uint8_t* bytes)
{
    u128 n;
    // Copying the low half first matches the device's byte order only on a little-endian host.
    std::memcpy(&n.lo, bytes, 8);
    std::memcpy(&n.hi, bytes + 8, 8);
    return n;
}

void u128_to_bytes(u128 n, uint8_t* out)
{
    std::memcpy(out, &n.lo, 8);
    std::memcpy(out + 8, &n.hi, 8);
}

int u128_format(char* out, size_t size, int width, u128 n, int base)
{
    if (base < 2 || base > 16)
        return errmsg_int(EOVERFLOW, nullptr);
    char text[129];
    digits(toWide(n), base, text);
    return snprintf(out, size, "%*s", width, text);
}

int u128_print(FILE* stream, int width, u128 n, int base)
{
    if (base < 2 || base > 16)
        return errmsg_int(EOVERFLOW, nullptr);
    char text[129];
    digits(toWide(n), base, text);
    return fprintf(stream, "%*s", width, text);
}

int u128_parse(const char* text, int base, u128* out)
{
    if (!text || *text == '\0' || base < 2 || base > 16)
        return errmsg_int(EINVAL, nullptr);
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    wide value = 0;
    const wide max = ~wide(0);
    for (; *p; ++p) {
        const int d = hex_digit(*p);
        if (d < 0 || d >= base)
            return errmsg_int(EINVAL, nullptr);
        // Tests before multiplying, since the product would wrap unnoticed. In base 10 the maximum
        // ends in 5: once value is max / 10, a digit 5 still passes, while 6 lowers the limit by
        // one and is refused.
        if (value > (max - wide(d)) / unsigned(base))
            return errmsg_int(EOVERFLOW, nullptr);
        value = value * unsigned(base) + wide(d);
    }
    *out = fromWide(negative ? wide(0) - value : value);
    return 0;
}

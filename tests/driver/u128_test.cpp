/*
 * Checks 128-bit formatting, parsing and byte conversion against tables of known results. Values
 * are written as two 64-bit halves with the low one first, so {0, 1} is 2^64.
 */
#include <cerrno>
#include <string>

#include "driver/u128.h"
#include "dump_capture.h"
#include "support/LogCapture.h"

namespace {

std::string formatted(u128 n, int base, int width = 0)
{
    // The longest result in the table is 128 binary digits plus the terminator, which fits. A
    // negative length, as for base 1 or 17, is turned into a marker text so failures can share the
    // table.
    char buf[160];
    int len = u128_format(buf, sizeof buf, width, n, base);
    return len < 0 ? "<fail>" : std::string(buf);
}

constexpr u128 kTwo64{0, 1};
constexpr u128 kMax{~0ull, ~0ull};

}  // namespace

TEST(U128, FormatsInEveryBase)
{
    // The table keeps a pointer into this string, so it has to outlive the cases.
    static const std::string ones(128, '1');
    struct Case {
        u128 n;
        int base;
        int width;
        const char* text;
    } cases[] = {
        {{0, 0}, 10, 0, "0"},
        {kTwo64, 10, 0, "18446744073709551616"},
        {kTwo64, 16, 0, "10000000000000000"},
        {kMax, 10, 0, "340282366920938463463374607431768211455"},
        {kMax, 16, 0, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {kMax, 2, 0, ones.c_str()},
        {{255, 0}, 2, 0, "11111111"},
        {{42, 0}, 10, 6, "    42"},
        {{42, 0}, 10, -6, "42    "},
        {{42, 0}, 1, 0, "<fail>"},
        {{42, 0}, 17, 0, "<fail>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatted(c.n, c.base, c.width), c.text) << c.base;
    char small[4];
    // The full length of 20 is returned although only three digits and the terminator fit in the
    // four bytes.
    EXPECT_EQ(u128_format(small, sizeof small, 0, kTwo64, 10), 20);
    EXPECT_STREQ(small, "184");
    std::string printed = dumptest::streamText([](FILE* f) { u128_print(f, 0, kTwo64, 10); });
    EXPECT_EQ(printed, "18446744073709551616");
}

using U128Parse = LogCapture;

TEST_F(U128Parse, SignsDigitsAndLimits)
{
    // A minus sign wraps modulo 2^128, so -1 becomes the largest value, and a lone sign parses as
    // zero. The decimal text ending in 455 is the largest that fits; the one ending in 456 is
    // 2^128 and fails.
    struct Case {
        const char* text;
        int base;
        int rc;
        u128 value;
    } cases[] = {
        {"18446744073709551616", 10, 0, kTwo64},
        {"-1", 10, 0, kMax},
        {"+ff", 16, 0, {255, 0}},
        {"FfFf", 16, 0, {0xFFFF, 0}},
        {"-", 10, 0, {0, 0}},
        {"340282366920938463463374607431768211455", 10, 0, kMax},
        {"340282366920938463463374607431768211456", 10, -1, {}},
        {"12G", 16, -1, {}},
        {"19", 8, -1, {}},
        {"", 10, -1, {}},
        {"1 ", 10, -1, {}},
        {"10", 1, -1, {}},
    };
    for (const auto& c : cases) {
        // The preset {7, 7} shows whether the output was written: a failed parse must leave it as
        // it was, while a successful one must replace it, even with zero.
        u128 out{7, 7};
        EXPECT_EQ(u128_parse(c.text, c.base, &out), c.rc) << c.text;
        u128 want = c.rc == 0 ? c.value : u128{7, 7};
        EXPECT_EQ(out.lo, want.lo) << c.text;
        EXPECT_EQ(out.hi, want.hi) << c.text;
    }
    EXPECT_TRUE(lines().empty());  // failures are reported without a message
}

TEST(U128, BytesAreLeastSignificantFirst)
{
    // Bytes 1 to 8 make up the low half with byte 1 lowest, giving 0x0807060504030201.
    uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    u128 n = u128_from_bytes(bytes);
    EXPECT_EQ(n.lo, 0x0807060504030201ull);
    EXPECT_EQ(n.hi, 0x100F0E0D0C0B0A09ull);
    uint8_t back[16];
    u128_to_bytes(n, back);
    EXPECT_EQ(std::memcmp(back, bytes, 16), 0);
}

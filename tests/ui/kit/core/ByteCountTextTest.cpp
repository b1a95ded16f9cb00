// Byte counts in both styles: units, rounding to two fraction digits, carrying into the next unit.
#include "ui/kit/core/ByteCountText.h"

#include <gtest/gtest.h>

#include <limits>

using quiven::ByteCountStyle;
using quiven::byteCountText;

// Decimal units step by 1000 and binary ones by 1024, and trailing zeros are dropped. 1.235 TB
// lies halfway and goes up to 1.24, while 4000 / 1024 = 3.90625 gives 3.91. 999,999,999 bytes
// would round to 1000 MB and so become 1 GB, but 999,994,999 stays at 999.99 MB. The smallest
// int64_t is exactly -8 EB in binary units; its magnitude does not fit an int64_t, so plainly
// negating it would overflow.
TEST(ByteCountText, WritesTheLargestUnitWithAtMostTwoFractionDigits)
{
    const struct {
        int64_t bytes;
        ByteCountStyle style;
        const char* text;
    } cases[] = {
        {0, ByteCountStyle::decimal, "Zero KB"},
        {1, ByteCountStyle::decimal, "1 byte"},
        {999, ByteCountStyle::decimal, "999 bytes"},
        {1000, ByteCountStyle::decimal, "1 KB"},
        {400'000'000'000, ByteCountStyle::decimal, "400 GB"},
        {1'200'000'000'000, ByteCountStyle::decimal, "1.2 TB"},
        {1'234'567'890'123, ByteCountStyle::decimal, "1.23 TB"},
        {1'235'000'000'000, ByteCountStyle::decimal, "1.24 TB"},
        {96'000'000'000'000, ByteCountStyle::decimal, "96 TB"},
        // Rounding that reaches the next unit carries into it.
        {999'999'999, ByteCountStyle::decimal, "1 GB"},
        {999'994'999, ByteCountStyle::decimal, "999.99 MB"},
        {-1'500'000, ByteCountStyle::decimal, "-1.5 MB"},
        {1023, ByteCountStyle::binary, "1023 bytes"},
        {1024, ByteCountStyle::binary, "1 KB"},
        {4096, ByteCountStyle::binary, "4 KB"},
        {1536, ByteCountStyle::binary, "1.5 KB"},
        {1'048'576, ByteCountStyle::binary, "1 MB"},
        {4000, ByteCountStyle::binary, "3.91 KB"},
        {std::numeric_limits<int64_t>::max(), ByteCountStyle::decimal, "9.22 EB"},
        {std::numeric_limits<int64_t>::min(), ByteCountStyle::binary, "-8 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(byteCountText(c.bytes, c.style), c.text) << c.bytes;
}

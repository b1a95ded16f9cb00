/*
 * Checks that guidBytes turns hyphenated GUID text into sixteen bytes, and gives none for text in
 * another form.
 */
#include "foundation/GuidBytes.h"

#include <gtest/gtest.h>

using quiven::guidBytes;

TEST(GuidBytes, TheSixteenBytesInTheOrderTheTextWritesThem)
{
    const quiven::GuidBytes expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                        0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    // No group is byte-swapped: the leading 00112233 gives 00 11 22 33.
    EXPECT_EQ(guidBytes("00112233-4455-6677-8899-aabbccddeeff"), expected);
    EXPECT_EQ(guidBytes("00112233-4455-6677-8899-AABBCCDDEEFF"), expected);
}

TEST(GuidBytes, TextThatIsNotAGuidGivesNone)
{
    // Wrong lengths, a trailing space, missing hyphens and a non-hex digit.
    for (const char* text : {"", "00112233-4455-6677-8899-aabbccddeef", "00112233-4455-6677-8899-aabbccddeeff0",
                             "00112233-4455-6677-8899-aabbccddeeff ", "0011223344556677-8899-aabbccddeeff",
                             "00112233-4455-6677-8899aabbccddeeff", "00112233-4455-6677-8899-aabbccddeegg"})
        EXPECT_EQ(guidBytes(text), std::nullopt) << '"' << text << '"';
}

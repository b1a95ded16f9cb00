/*
 * Checks the text conversions that keys and tokens rely on: base64 with its URL form, hex, and the
 * device checksum. Converting between the two base64 forms only swaps characters and padding and
 * does not validate, while base64Decode is strict. The checksum is compared with fixed answers,
 * since its input bytes and their order must not change.
 */
#include "security/Base64.h"
#include "security/Encoding.h"

#include <gtest/gtest.h>

using quiven::Encoding;

TEST(EncodingTest, Base64UrlToBase64)
{
    // Padding fills up to the next multiple of four, so "abcde" with its 5 characters gets three
    // signs although no base64 text has that length.
    struct Row {
        const char* from;
        const char* to;
    } rows[] = {
        {"abcd", "abcd"}, {"abcdefgh", "abcdefgh"}, {"abc", "abc="}, {"ab", "ab=="},
        {"abcde", "abcde==="}, {"a-b_", "a+b/"}, {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Encoding::b64urlToBase64(row.from), row.to) << row.from;
    // Every '=' is dropped wherever it stands, not just those at the end.
    EXPECT_EQ(Encoding::base64ToB64url("a+b/c=d=="), "a-b_cd");
    for (const char* padded : {"YQ==", "YWI=", "YWJj", "+/+/", "AA=="})
        EXPECT_EQ(Encoding::b64urlToBase64(Encoding::base64ToB64url(padded)), padded);
}

TEST(EncodingTest, HexText)
{
    EXPECT_EQ(Encoding::hexStringToBytes("0a0AffFF"), (std::vector<uint8_t>{10, 10, 255, 255}));
    EXPECT_EQ(Encoding::hexStringToBytes(""), std::vector<uint8_t>{});
    // Refused in turn: an odd number of digits, letters outside a to f, and a "0x" prefix, whose
    // 'x' is no digit.
    EXPECT_FALSE(Encoding::hexStringToBytes("abc"));
    EXPECT_FALSE(Encoding::hexStringToBytes("zz"));
    EXPECT_FALSE(Encoding::hexStringToBytes("0x"));
}

TEST(EncodingTest, DeviceIdChecksum)
{
    // Dashes and letter case must not matter, as the sum is taken over the GUID's bytes and not
    // over its text.
    auto dashed = Encoding::generateDeviceIDChecksum("00112233-4455-6677-8899-aabbccddeeff", "org-1", 3600);
    auto plain = Encoding::generateDeviceIDChecksum("00112233445566778899AABBCCDDEEFF", "org-1", 3600);
    ASSERT_TRUE(dashed);
    EXPECT_EQ(*dashed, *plain);
    EXPECT_EQ(dashed->size(), 64u);
    // Known answers, worked out by hand: SHA-256 over the GUID's 16 bytes, then the TTL's decimal
    // text, then the organisation id.
    struct Case {
        const char* org;
        int64_t ttl;
        const char* sum;
    } cases[] = {
        {"org-1", 3600, "dcf92cf1b15ed417938381de611f66a75ab712eb66ef1910594e216d8ed0d01f"},
        {"org-1", -3600, "6aa3dc30f518db0e75a7c390f1d75276efeaa206e8da60d7435fcc2134d2ab4c"},
        {"", 0, "c337ea02c1a5fdb2e75652afe485ef2fb2fc99f5d5ef03d27c2293a48a204306"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Encoding::generateDeviceIDChecksum("00112233-4455-6677-8899-aabbccddeeff", c.org, c.ttl).value_or(""),
                  std::string(c.sum))
            << c.org << " " << c.ttl;
    EXPECT_FALSE(Encoding::generateDeviceIDChecksum("not-a-guid", "org-1", 1));
}

TEST(EncodingTest, StrictBase64)
{
    using quiven::base64Decode;
    using quiven::base64Encode;
    // Lengths 0 to 6 meet each remainder of a division by 3, and so each amount of padding: none,
    // two signs, one sign.
    for (std::string_view text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        std::string encoded = base64Encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
    }
    EXPECT_EQ(base64Encode(std::vector<uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
    // Strict means no missing padding, no blanks or line ends, no URL characters, and no '='
    // except at the very end.
    for (const char* bad : {"Zm9", "Zm9v\n", "Zm=v", "====", "Z===", "Zm9v YmFy", "Zm-v", "Zm_v", "Zg==Zg=="})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

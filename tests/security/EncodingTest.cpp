#include "security/Base64.h"
#include "security/Encoding.h"

#include <gtest/gtest.h>

using quiven::Encoding;

TEST(EncodingTest, Base64UrlToBase64)
{
    struct Row {
        const char* from;
        const char* to;
    } rows[] = {
        {"abcd", "abcd"}, {"abcdefgh", "abcdefgh"}, {"abc", "abc="}, {"ab", "ab=="},
        {"abcde", "abcde==="}, {"a-b_", "a+b/"}, {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Encoding::b64urlToBase64(row.from), row.to) << row.from;
    EXPECT_EQ(Encoding::base64ToB64url("a+b/c=d=="), "a-b_cd");
    for (const char* padded : {"YQ==", "YWI=", "YWJj", "+/+/", "AA=="})
        EXPECT_EQ(Encoding::b64urlToBase64(Encoding::base64ToB64url(padded)), padded);
}

TEST(EncodingTest, HexText)
{
    EXPECT_EQ(Encoding::hexStringToBytes("0a0AffFF"), (std::vector<uint8_t>{10, 10, 255, 255}));
    EXPECT_EQ(Encoding::hexStringToBytes(""), std::vector<uint8_t>{});
    EXPECT_FALSE(Encoding::hexStringToBytes("abc"));
    EXPECT_FALSE(Encoding::hexStringToBytes("zz"));
    EXPECT_FALSE(Encoding::hexStringToBytes("0x"));
}

TEST(EncodingTest, DeviceIdChecksum)
{
    auto dashed = Encoding::generateDeviceIDChecksum("00112233-4455-6677-8899-aabbccddeeff", "org-1", 3600);
    auto plain = Encoding::generateDeviceIDChecksum("00112233445566778899AABBCCDDEEFF", "org-1", 3600);
    ASSERT_TRUE(dashed);
    EXPECT_EQ(*dashed, *plain);
    EXPECT_EQ(dashed->size(), 64u);
    EXPECT_NE(*dashed, Encoding::generateDeviceIDChecksum("00112233445566778899aabbccddeeff", "org-1", -3600).value());
    EXPECT_FALSE(Encoding::generateDeviceIDChecksum("not-a-guid", "org-1", 1));
}

TEST(EncodingTest, StrictBase64)
{
    using quiven::base64Decode;
    using quiven::base64Encode;
    for (std::string_view text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        std::string encoded = base64Encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
    }
    EXPECT_EQ(base64Encode(std::vector<uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
    for (const char* bad : {"Zm9", "Zm9v\n", "Zm=v", "====", "Z===", "Zm9v YmFy", "Zm-v", "Zm_v", "Zg==Zg=="})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

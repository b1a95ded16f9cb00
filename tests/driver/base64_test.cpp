/*
 * Checks encoding and decoding in the standard alphabet, which pads with "=", and in the URL
 * alphabet, which does not. The helpers enc and dec pick the variant by a flag and size the
 * buffers; tests that care about the exact output bytes call the functions directly. Too small an
 * output must give EOVERFLOW and malformed text EINVAL.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/base64.h"

namespace {

std::string enc(bool url, const std::string& in)
{
    // Each group of up to three bytes takes four characters, plus one for the NUL: 2 bytes need 4
    // + 1 = 5.
    std::vector<char> out((in.size() + 2) / 3 * 4 + 1);
    int rc = url ? base64url_encode(in.data(), in.size(), out.data(), out.size())
                 : base64_encode(in.data(), in.size(), out.data(), out.size());
    EXPECT_EQ(rc, 0);
    return out.data();
}

int dec(bool url, const std::string& text, std::string* out, size_t size = 64)
{
    std::vector<char> buf(size + 1, '#');
    int rc = url ? base64url_decode(text.data(), text.size(), buf.data(), size)
                 : base64_decode(text.data(), text.size(), buf.data(), size);
    // On failure the caller's string keeps its old value. A decoded zero byte would end the result
    // early, so this helper suits text only.
    if (rc == 0)
        *out = std::string(buf.data(), strnlen(buf.data(), size));  // the NUL follows when there is room
    return rc;
}

}  // namespace

TEST(Base64, KnownTexts)
{
    struct Case {
        bool url;
        const char* bytes;
        const char* text;
    } cases[] = {
        {false, "abc", "YWJj"}, {false, "ab", "YWI="}, {true, "ab", "YWI"}, {false, "a", "YQ=="}, {true, "a", "YQ"},
        {false, "", ""}, {false, "\xfb\xff", "+/8="}, {true, "\xfb\xff", "-_8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enc(c.url, c.bytes), c.text) << c.text;
        std::string back;
        ASSERT_EQ(dec(c.url, c.text, &back), 0) << c.text;
        EXPECT_EQ(back, c.bytes) << c.text;
    }
}

TEST(Base64, OutputSizes)
{
    char out[8];
    EXPECT_EQ(base64_encode("a", 1, out, 3), EOVERFLOW);
    // The filler shows in the fifth byte whether anything was written past the four allowed.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(base64_encode("a", 1, out, 4), 0);
    EXPECT_EQ(std::string(out, 5), "YQ==#");  // no room for the NUL
    EXPECT_EQ(base64url_encode("a", 1, out, 3), EOVERFLOW);  // the full size is asked for either way
    std::string got;
    // "YWJj" decodes to three bytes, so two are too few and three suffice without a NUL.
    EXPECT_EQ(dec(false, "YWJj", &got, 2), EOVERFLOW);
    EXPECT_EQ(dec(false, "YWJj", &got, 3), 0);
}

TEST(Base64, LineBreaksAfterGroupsDecodeLikeTheUnbrokenText)
{
    // A fixed seed gives the same bytes on each run.
    std::mt19937 rng(3);
    std::string bytes(200, '\0');
    for (auto& b : bytes)
        b = char(rng());
    std::string text = enc(false, bytes);
    std::string broken;
    // 76 is a multiple of four, so each line feed falls between groups. The 200 bytes make 268
    // characters, in lines of 76, 76, 76 and 40.
    for (size_t i = 0; i < text.size(); i += 76)
        broken += text.substr(i, 76) + "\n";
    std::vector<char> a(201), b(201);
    ASSERT_EQ(base64_decode(text.data(), text.size(), a.data(), a.size()), 0);
    ASSERT_EQ(base64_decode(broken.data(), broken.size(), b.data(), b.size()), 0);
    EXPECT_EQ(std::string(b.data(), 200), bytes);
    EXPECT_EQ(a, b);
    std::string one;
    EXPECT_EQ(dec(false, "YQ==\n", &one), 0);  // a trailing line feed leaves the padding alone
    EXPECT_EQ(one, "a");
}

TEST(Base64, CharactersOutsideTheAlphabetAreRefusedWithoutWriting)
{
    struct Case {
        bool url;
        // Line feeds are refused inside a group or two in a row, as is a carriage return. The
        // explicit length of 4 keeps the embedded NUL in the text.
        std::string text;
    } cases[] = {
        {false, "YW*j"}, {false, "YWJ\x80"}, {false, std::string("YW\0j", 4)}, {false, "YW\nJj"},
        {false, "YWJj\n\nYWJj"}, {false, "YWJj\r\n"}, {false, "-_8="}, {true, "+/8"}, {true, "YWI="},
        {false, " YWJj"}, {false, "\x2a\x2a\x2a\x2a"}, {false, "{{{{"},
    };
    for (const Case& c : cases) {
        char out[16];
        std::memset(out, '#', sizeof out);
        int rc = c.url ? base64url_decode(c.text.data(), c.text.size(), out, sizeof out)
                       : base64_decode(c.text.data(), c.text.size(), out, sizeof out);
        EXPECT_EQ(rc, EINVAL) << c.text;
        // In "YWJj\n\nYWJj" the first group is valid, so the refusal has to come before even that
        // group is stored.
        EXPECT_EQ(out[0], '#') << c.text;
    }
}

/*
 * Tests parsing, formatting, swapping and comparing of the two 16-byte identifier forms. Valid
 * texts make a round trip through device order, while malformed ones must fail, log one message
 * and leave the output as it was. The fixture captures the log, so the tests can also demand that
 * success logs nothing.
 */
#include <cstring>
#include <string>

#include "driver/guid.h"
#include "support/LogCapture.h"

namespace {

std::string hex(const uint8_t* b)
{
    std::string s;
    char t[3];
    for (int i = 0; i < 16; ++i) {
        snprintf(t, sizeof t, "%02X", b[i]);
        s += t;
    }
    return s;
}

}  // namespace

using Guid = LogCapture;

TEST_F(Guid, TextToDeviceOrderAndBack)
{
    // In the uuid form the first three groups and the last are reversed byte by byte, but the
    // fourth, 8899, keeps its order. In the guid form all three groups are reversed, so 8899AA
    // becomes AA9988.
    struct Case {
        bool uuid;
        const char* text;
        const char* device;  // the 16 device-order bytes
        const char* back;    // the formatted text
    } cases[] = {
        {true, "00112233-4455-6677-8899-AABBCCDDEEFF", "33221100554477668899FFEEDDCCBBAA",
         "00112233-4455-6677-8899-AABBCCDDEEFF"},
        {true, "00112233-4455-6677-8899-aabbccddeeff", "33221100554477668899FFEEDDCCBBAA",
         "00112233-4455-6677-8899-AABBCCDDEEFF"},
        {false, "0011223344556677-8899AA-BBCCDDEEFF", "7766554433221100AA9988FFEEDDCCBB",
         "0011223344556677-8899AA-BBCCDDEEFF"},
        {false, "0011223344556677-8899aa-bbccddeeff", "7766554433221100AA9988FFEEDDCCBB",
         "0011223344556677-8899AA-BBCCDDEEFF"},
    };
    for (const Case& c : cases) {
        uint8_t device[16], text[16];
        char out[UUID_TEXT_SIZE];
        // uuid_parse() and uuid_unparse() work on device order directly. guid_parse() and
        // guid_unparse() work on text order, so that branch needs guid_swap() on the way in and
        // again on the way out.
        if (c.uuid) {
            ASSERT_EQ(uuid_parse(device, c.text), 0) << c.text;
            uuid_unparse(device, out, sizeof out);
        } else {
            ASSERT_EQ(guid_parse(text, c.text), 0) << c.text;
            guid_swap(text, device);
            uint8_t again[16];
            guid_swap(device, again);
            guid_unparse(again, out, sizeof out);
        }
        EXPECT_EQ(hex(device), c.device) << c.text;
        EXPECT_STREQ(out, c.back);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Guid, MalformedTextsFailAndLeaveTheOutputAlone)
{
    struct Case {
        bool uuid;
        const char* text;
    } cases[] = {
        {true, "00112233-4455-6677-8899-AABBCCDDEEF"},    // one digit short
        {true, "00112233-4455-6677-8899-AABBCCDDEEFF "},  // trailing blank
        {true, "{00112233-4455-6677-8899-AABBCCDDEEFF}"},
        {true, "00112233-4455-6677-8899AABBCCDDEEFF"},    // missing separator
        {true, "00112233-4455-6677_8899-AABBCCDDEEFF"},   // wrong separator
        {true, "0011223344556677-8899AA-BBCCDDEEFF"},     // the GUID form
        {true, "0G112233-4455-6677-8899-AABBCCDDEEFF"},
        {true, ""},
        {false, "0011223344556677-8899AA-BBCCDDEEF"},
        {false, "00112233-4455-6677-8899-AABBCCDDEEFF"},
        {false, "0011223344556677-8899AA-BBCCDDEEFF-"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the comparison below sees only the message of this text.
        capture.clear();
        uint8_t out[16];
        // A fill pattern that shows any byte written before the parser gave up.
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(c.uuid ? uuid_parse(out, c.text) : guid_parse(out, c.text), -1) << c.text;
        for (uint8_t b : out)
            ASSERT_EQ(b, 0x5A) << c.text;
        EXPECT_EQ(lines(), std::vector<std::string>{std::string("invalid ") + (c.uuid ? "uuid" : "guid") + ": " + c.text});
    }
    uint8_t out[16];
    EXPECT_EQ(uuid_parse(out, nullptr), -1);
}

TEST_F(Guid, ShortOutputsGetOnlyTheirSizeAndNoNul)
{
    uint8_t device[16];
    ASSERT_EQ(uuid_parse(device, "00112233-4455-6677-8899-AABBCCDDEEFF"), 0);
    char out[40];
    std::memset(out, '#', sizeof out);
    // The text alone is 36 characters, so there is no room for a terminator and the 37th character
    // must still be '#'.
    uuid_unparse(device, out, 36);
    EXPECT_EQ(std::string(out, 37), "00112233-4455-6677-8899-AABBCCDDEEFF#");
    std::memset(out, '#', sizeof out);
    // No swap is done here, so the device bytes print as they stand: ten characters are the first
    // five bytes, 33 22 11 00 55.
    guid_unparse(device, out, 10);
    EXPECT_EQ(std::string(out, 11), "3322110055#");
}

TEST_F(Guid, SwapsAreTheirOwnInverseAndWorkInPlace)
{
    // Multiples of 17 give 00, 11, 22 up to FF, all different, so any misplaced byte is noticed.
    uint8_t orig[16], b[16];
    for (int i = 0; i < 16; ++i)
        orig[i] = b[i] = uint8_t(i * 17);
    uuid_swap(b, b);
    EXPECT_EQ(b[8], orig[8]);
    EXPECT_EQ(b[9], orig[9]);
    // The equal functions return 0 for a match, as memcmp() does.
    EXPECT_NE(uuid_equal(b, orig), 0);
    uuid_swap(b, b);
    EXPECT_EQ(uuid_equal(b, orig), 0);
    guid_swap(b, b);
    guid_swap(b, b);
    EXPECT_EQ(guid_equal(b, orig), 0);
    guid_clear(b);
    EXPECT_EQ(hex(b), std::string(32, '0'));
    uuid_fill(b);
    EXPECT_EQ(hex(b), std::string(32, 'F'));
}

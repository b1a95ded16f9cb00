/*
 * Checks the bridge between JSON text and the binary document: decoding fills one bson from text,
 * encoding writes it back into a buffer the caller owns, and typed getters read single members.
 * Each test works on the fixture's document, which SetUp initialises and gives an empty root
 * before the test body runs. Errors show up in two places, the return value and the captured log,
 * and the tests compare both.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "driver/doc_json.h"
#include "support/LogCapture.h"

class DocJson : public LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        ASSERT_EQ(bson_init(&doc, nullptr, 0, vmem_heap, '.', 10, json_error_callback), 0);
        ASSERT_EQ(doc_set_root(&doc), 0);
    }
    void TearDown() override { bson_fini(&doc); }
    // The length passed includes the terminating NUL, because text whose area ends without one is
    // refused (see DecodingCases).
    int decode(const char* text) { return json_to_bson(&doc, text, strlen(text) + 1); }

    bson doc;
};

TEST_F(DocJson, EncodesIntoTheCallersBuffer)
{
    ASSERT_EQ(decode(R"({"name":"Work","size":1024})"), 0);
    char buf[4096] = {};
    ASSERT_EQ(doc_encode_json(&doc, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, R"({"name":"Work","size":1024})");
    char exact[28];
    EXPECT_EQ(doc_encode_json(&doc, exact, sizeof exact), 0);  // 27 characters and the NUL
    char small[27];
    EXPECT_EQ(doc_encode_json(&doc, small, sizeof small), -1);
    // One line for three calls: the two encodings that fit log nothing, and the size reported
    // counts the NUL.
    EXPECT_EQ(lines(), std::vector<std::string>{"json overflow: need 28B"});
}

TEST_F(DocJson, AnEarlierErrorFailsTheEncoding)
{
    int64_t v = 1;
    EXPECT_NE(bson_add(&doc, 0, "no.parent", nullptr, BSON_INT64, &v), 0);
    EXPECT_EQ(doc.b_private, 0u);  // a missing member (ENOENT) is not an error of the document
    EXPECT_NE(bson_add(&doc, 0, "bad", nullptr, 99, &v), 0);
    EXPECT_EQ(doc.b_private, uintptr_t(EINVAL));
    char buf[64];
    // 64 bytes are ample for this document, so the failure comes from the EINVAL kept in b_private
    // and not from the size.
    EXPECT_EQ(doc_encode_json(&doc, buf, sizeof buf), -1);
    auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "json i/o error: bad: err=22: invalid argument or value");
    EXPECT_EQ(got[1], "json encode failed");
}

TEST_F(DocJson, DecodingCases)
{
    constexpr long kWhole = -1;  // the text's length with its NUL
    struct Case {
        const char* what;
        const char* text;
        // Bytes handed to the decoder: 11 is the seven characters, three written NULs and the
        // literal's own, while 7 stops just before the NUL.
        long size;
        int result;
        const char* json;  // the document afterwards
    } cases[] = {
        {"object", R"({"a":true})", kWhole, 0, R"({"a":true})"},
        {"zero-padded area", "{\"a\":1}\0\0\0", 11, 0, R"({"a":1})"},
        {"empty text", "", kWhole, 0, "{}"},
        {"size 0", R"({"a":true})", 0, 0, "{}"},
        {"blank before the brace", R"( {"a":1})", kWhole, 0, "{}"},
        {"not an object", "[1,2]", kWhole, 0, "{}"},
        {"no NUL at the end of the area", R"({"a":1})", 7, -1, "{}"},
        {"syntax error", R"({"a":)", kWhole, -1, "{}"},
        {"text after the object", R"({"a":1}[)", kWhole, -1, "{}"},
    };
    for (const Case& c : cases) {
        capture.clear();
        ASSERT_EQ(doc_set_root(&doc), 0);
        size_t size = c.size == kWhole ? strlen(c.text) + 1 : size_t(c.size);
        EXPECT_EQ(json_to_bson(&doc, c.text, size), c.result) << c.what;
        EXPECT_EQ(capture.contains("json decode failed"), c.result != 0) << c.what;
        char buf[256];
        // An error left over from a failed decode would make this encoding fail as well, and the
        // contents could not be compared.
        doc.b_private = 0;
        ASSERT_EQ(doc_encode_json(&doc, buf, sizeof buf), 0) << c.what;
        EXPECT_STREQ(buf, c.json) << c.what;
    }
}

TEST_F(DocJson, TypedGettersGiveTheirFallbacks)
{
    ASSERT_EQ(decode(R"({"s":"text","b":false,"i":-5,"d":0.25,"o":{"n":7}})"), 0);
    EXPECT_STREQ(doc_get_string(&doc, 0, "s"), "text");
    EXPECT_EQ(doc_get_bool(&doc, 0, "b"), 0);
    EXPECT_EQ(doc_get_int64(&doc, 0, "i"), -5);
    EXPECT_EQ(doc_get_double(&doc, 0, "d"), 0.25);
    EXPECT_EQ(doc_get_int64(&doc, 0, "o.n"), 7);
    EXPECT_EQ(doc_get_string(&doc, 0, "i"), nullptr);
    // A missing bool gives -1, which keeps it apart from a stored false, read as 0 above.
    EXPECT_EQ(doc_get_bool(&doc, 0, "none"), -1);
    EXPECT_EQ(doc_get_int32(&doc, 0, "i"), -1);  // JSON integers are 64-bit
    EXPECT_EQ(doc_get_double(&doc, 0, "s"), 0.0);
    EXPECT_FALSE(doc_is_empty(&doc));
    ASSERT_EQ(doc_set_root(&doc), 0);
    EXPECT_TRUE(doc_is_empty(&doc));
}

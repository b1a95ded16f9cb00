// JSON text of the document library: reading, writing and refusals.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "maker/norb/norb.h"

namespace {

// Exercises the JSON reader and writer on one heap-backed document per test. Most tests load text
// at the root, then compare either the stored types or the text written back. Options such as the
// accepted quote and the error handler are fields of the document, so tests set them directly
// between reads. A refused read leaves the earlier content in place, and several tests go on using
// the same document after one.
class Json : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(bson_init(&doc, nullptr, 0, vmem_heap, '.', 10, nullptr), 0); }
    void TearDown() override { bson_fini(&doc); }

    // Length 0 means that the text runs to its NUL, so a real NUL byte inside the string would end
    // it early.
    int read(const std::string& text) { return bson_from_json(&doc, 0, nullptr, BSON_FORMAT_JSON, text.c_str(), 0, nullptr); }
    std::string json()
    {
        // The writer cuts text that does not fit and still returns 0, so expected texts have to
        // stay shorter than this buffer.
        char buf[4096];
        size_t needed = 0;
        EXPECT_EQ(bson_to_json(&doc, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NUL, buf, sizeof buf, &needed), 0);
        return buf;
    }
    uint8_t typeOf(const char* path)
    {
        uint8_t type = 0;
        // Returns 0 for a path that is not found, which then fails the comparison with the
        // expected type.
        return bson_lookup(&doc, 0, path, nullptr, &type) == 0 ? type : 0;
    }

    bson doc;
};

}  // namespace

TEST_F(Json, DecodedValuesTakeTheDocumentTypes)
{
    // Blanks around the object are accepted. The largest 64-bit integer is included because it
    // would lose digits if it passed through a double.
    ASSERT_EQ(read(R"( {"o":{"k":"v"}, "s":"t\u00e9\n", "b":false, "i":-42, "big":9223372036854775807,
                       "f":2.5e0, "n":null, "a":[1,"x",[]]} )"),
              0);
    EXPECT_EQ(typeOf("o"), BSON_DOCUMENT);
    EXPECT_EQ(typeOf("s"), BSON_STRING);
    EXPECT_EQ(typeOf("b"), BSON_BOOL);
    // Whole numbers become 64-bit even when they are as small as -42.
    EXPECT_EQ(typeOf("i"), BSON_INT64);
    EXPECT_EQ(typeOf("big"), BSON_INT64);
    EXPECT_EQ(typeOf("f"), BSON_DOUBLE);
    EXPECT_EQ(typeOf("n"), BSON_NULL);
    EXPECT_EQ(typeOf("a"), BSON_ARRAY);
    // Array elements are addressed by an index that starts at 0, so a.1 is the "x" in [1,"x",[]].
    EXPECT_EQ(typeOf("a.1"), BSON_STRING);
    EXPECT_EQ(json(), "{\"o\":{\"k\":\"v\"},\"s\":\"t\xC3\xA9\\n\",\"b\":false,\"i\":-42,\"big\":9223372036854775807,"
                      "\"f\":2.5,\"n\":null,\"a\":[1,\"x\",[]]}");
}

TEST_F(Json, WrittenTextReadsBackTheSame)
{
    // The whole double keeps its ".0", without which it would read back as an integer and change
    // type.
    const std::string text = R"({"name":"a\"b\\c\u0001","pi":3.141592653589793,"whole":2.0,"neg":-0.5,"nest":{"x":[true,null]}})";
    ASSERT_EQ(read(text), 0);
    EXPECT_EQ(json(), text);
}

TEST_F(Json, SingleQuotesWhenTheDocumentAllowsThem)
{
    EXPECT_EQ(read("{'k':'v'}"), EILSEQ);
    // The setting is consulted when text is read, so it can be changed after the document was set
    // up. Double quotes stay valid beside it, and the writer uses them in either case.
    doc.b_quote = '\'';
    ASSERT_EQ(read(R"({'k':'it\'s', "d":"x'y"})"), 0);
    EXPECT_EQ(json(), R"({"k":"it's","d":"x'y"})");
}

TEST_F(Json, LaterMembersOfTheSameNameReplaceEarlierOnes)
{
    ASSERT_EQ(read(R"({"a":1,"b":2,"a":{"c":3}})"), 0);
    // The replaced member keeps its first position, so "a" still comes before "b" although its
    // last value was read after it.
    EXPECT_EQ(json(), R"({"a":{"c":3},"b":2})");
}

TEST_F(Json, BadTextsAreRefusedAndLeaveTheDocumentUnchanged)
{
    ASSERT_EQ(read(R"({"keep":1})"), 0);
    // One level for the object plus these brackets exceeds the limit. The brackets are left open
    // on purpose: the depth error has to come before the one for an unfinished text.
    std::string deep(BSON_MAX_DEPTH + 1, '[');
    // EILSEQ marks malformed text, including a leading zero, a number beyond the range of double,
    // a lone surrogate and broken UTF-8. EINVAL marks empty text, a root that is not an object,
    // and a member name holding a NUL.
    struct Case {
        std::string text;
        int error;
    } cases[] = {
        {"", EINVAL},
        {"[1,2]", EINVAL},
        {"\"text\"", EINVAL},
        {R"({"a":1,"b":})", EILSEQ},
        {R"({"a":1})x", EILSEQ},
        {R"({"a":1,})", EILSEQ},
        {R"({"a":01})", EILSEQ},
        {R"({"a":1e999})", EILSEQ},
        {R"({"a":"\ud800"})", EILSEQ},
        {"{\"a\":\"tab\there\"}", EILSEQ},
        {"{\"a\":\"\xC3(\"}", EILSEQ},
        {R"({"a":tru})", EILSEQ},
        {R"({"a":"open)", EILSEQ},
        {R"({"a\u0000b":1})", EINVAL},
        {"{\"a\":" + deep, EOVERFLOW},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.text), c.error) << c.text;
        EXPECT_EQ(json(), R"({"keep":1})") << c.text;
    }
}

TEST_F(Json, NestingUpToTheLimitIsRead)
{
    std::string text = "{\"a\":";
    // The object counts as one level, so one bracket fewer than the limit reaches it exactly.
    for (int i = 0; i < BSON_MAX_DEPTH - 1; ++i)
        text += "[";
    text += "1";
    for (int i = 0; i < BSON_MAX_DEPTH - 1; ++i)
        text += "]";
    text += "}";
    EXPECT_EQ(read(text), 0);
    EXPECT_EQ(json(), text);
}

TEST_F(Json, SyntaxErrorsTellTheLineAndTheTextNearThem)
{
    int line = 0;
    // The handler is a plain function pointer and cannot capture, so the line number travels out
    // through b_private.
    doc.b_errfunc = [](bson* d, bson_off, const char*, int, int, const char*) {
        *reinterpret_cast<int*>(d->b_private) = d->b_parse_line;
    };
    doc.b_private = reinterpret_cast<uintptr_t>(&line);
    EXPECT_EQ(read("{\n\"a\": 1,\n\"b\": @oops\n}"), EILSEQ);
    EXPECT_EQ(line, 3);
    EXPECT_STREQ(doc.b_parse_err, "@oops");
    EXPECT_EQ(read(R"({"fine":true})"), 0);
    // A successful read clears the line left by the failed one.
    EXPECT_EQ(doc.b_parse_line, 0);

    // An error of another kind after a syntax error is reported without that error's line.
    EXPECT_EQ(read("{\n@"), EILSEQ);
    EXPECT_EQ(line, 2);
    int64_t v = 1;
    EXPECT_EQ(bson_add(&doc, 0, "no.such", nullptr, BSON_INT64, &v), ENOENT);
    EXPECT_EQ(line, 0);
    EXPECT_STREQ(doc.b_parse_err, "");
}

TEST_F(Json, BoundedTextsStopAtTheirLengthOrFirstNul)
{
    const char area[] = "{\"a\":1}\0\0garbage";
    // The length covers the NULs and the bytes after them, yet reading ends at the first NUL and
    // finds a complete object.
    EXPECT_EQ(bson_from_json(&doc, 0, nullptr, BSON_FORMAT_JSON, area, sizeof area, nullptr), 0);
    const char cut[] = "{\"a\":12345}";
    // Six bytes are {"a":1, an object without its end; the bytes beyond the given length must not
    // be used to complete it.
    EXPECT_EQ(bson_from_json(&doc, 0, nullptr, BSON_FORMAT_JSON, cut, 6, nullptr), EILSEQ);
}

TEST_F(Json, ShortBuffersGetATerminatedCutAndTheNeededSize)
{
    ASSERT_EQ(read(R"({"abc":"defgh"})"), 0);
    size_t needed = 0;
    ASSERT_EQ(bson_to_json(&doc, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NUL, nullptr, 0, &needed), 0);
    // Fifteen characters of text plus the NUL.
    EXPECT_EQ(needed, 16u);
    char small[6];
    ASSERT_EQ(bson_to_json(&doc, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NUL, small, sizeof small, &needed), 0);
    // Six bytes hold five characters and the NUL, and the call still succeeds, so callers detect a
    // cut by comparing the needed size with their buffer.
    EXPECT_STREQ(small, "{\"abc");
    EXPECT_EQ(bson_to_json(&doc, 0, nullptr, 7, 0, small, sizeof small, &needed), EINVAL);
    // Infinity can be stored but has no JSON form, so writing fails even when only the size is
    // asked for.
    double inf = 1.0 / 0.0;
    ASSERT_EQ(bson_set(&doc, 0, "x", nullptr, BSON_DOUBLE, &inf), 0);
    EXPECT_EQ(bson_to_json(&doc, 0, nullptr, BSON_FORMAT_JSON, 0, nullptr, 0, &needed), EINVAL);
}

TEST_F(Json, FilesAndStreams)
{
    // The process id keeps test runs going on at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("norb-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto path = (dir / "doc.json").string();
    // The temporary stream closes the file at the end of the statement, so the text is on disk
    // before it is read.
    std::ofstream(path) << "{\"from\":\"file\"}\n";
    ASSERT_EQ(bson_read_file(&doc, 0, nullptr, BSON_FORMAT_JSON, path.c_str()), 0);
    EXPECT_EQ(bson_read_file(&doc, 0, nullptr, BSON_FORMAT_JSON, (dir / "none").c_str()), ENOENT);
    std::ofstream(dir / "empty");
    EXPECT_EQ(bson_read_file(&doc, 0, nullptr, BSON_FORMAT_JSON, (dir / "empty").c_str()), EINVAL);

    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    ASSERT_EQ(bson_write_stream(&doc, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NEWLINE, stream), 0);
    // Closing the stream brings text and size up to date; the buffer then belongs to the test and
    // is released with free.
    fclose(stream);
    EXPECT_STREQ(text, "{\"from\":\"file\"}\n");
    free(text);
    std::filesystem::remove_all(dir);
}

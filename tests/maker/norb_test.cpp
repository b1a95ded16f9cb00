// Element operations of the document library.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "maker/norb/norb.h"

namespace {

// Exercises adding, setting, looking up, copying and iterating over elements of a document, and
// the decoding of single UTF-8 characters. The fixture starts from an empty root and installs a
// handler that appends each reported error code to a list. Tests can therefore check both what a
// call returns and whether it reported: refused changes do, failed queries do not. Elements are
// addressed by a parent offset, with 0 for the root, plus a dotted path.
struct Errors {
    std::vector<int> codes;
};

// Finds its list through b_private, which must hold the address of an Errors object whenever this
// handler is installed.
void collect(bson* doc, bson_off, const char*, int, int error, const char*)
{
    reinterpret_cast<Errors*>(doc->b_private)->codes.push_back(error);
}

class Doc : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(bson_init(&doc, nullptr, 0, vmem_heap, '.', 10, collect), 0);
        // Has to come before any operation that can report an error, because the handler follows
        // this pointer without checking it.
        doc.b_private = reinterpret_cast<uintptr_t>(&errors);
        ASSERT_EQ(bson_set(&doc, 0, nullptr, nullptr, BSON_DOCUMENT, bson_empty), 0);
    }
    void TearDown() override { bson_fini(&doc); }

    int addString(bson_off parent, const char* name, const char* text)
    {
        // The stored length counts the terminating NUL, so "Work" is passed with 5.
        uint32_t len = uint32_t(strlen(text) + 1);
        return bson_add(&doc, parent, name, nullptr, BSON_STRING, &len, text);
    }
    std::string json()
    {
        // The first call measures and the second fills a string of exactly that size; the NUL
        // counted in it is then dropped so that the result compares equal to plain text.
        size_t needed = 0;
        EXPECT_EQ(bson_to_json(&doc, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NUL, nullptr, 0, &needed), 0);
        std::string out(needed, '\0');
        EXPECT_EQ(bson_to_json(&doc, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NUL, out.data(), out.size(), &needed), 0);
        out.resize(needed - 1);
        return out;
    }
    // Collects the member names in stored order, which shows the order without depending on the
    // JSON writer.
    std::vector<std::string> names(bson_off parent)
    {
        std::vector<std::string> out;
        const char* name = nullptr;
        for (bson_iter it = bson_first(&doc, parent); bson_next(&doc, &it, nullptr, &name, nullptr);)
            out.push_back(name);
        return out;
    }

    bson doc;
    Errors errors;
};

}  // namespace

TEST_F(Doc, ValuesOfEveryTypeComeBackAsStored)
{
    double d = 1.5;
    bool b = true;
    int32_t i32 = -7;
    int64_t i64 = INT64_MIN;
    bson_off node = 0;
    // The results are combined with OR, so the sum is zero only if all the calls succeeded; a
    // nonzero value need not be a meaningful error code.
    int rc = addString(0, "name", "Work") | bson_add(&doc, 0, "d", nullptr, BSON_DOUBLE, &d) |
             bson_add(&doc, 0, "b", nullptr, BSON_BOOL, &b) | bson_add(&doc, 0, "i", nullptr, BSON_INT32, &i32) |
             bson_add(&doc, 0, "l", nullptr, BSON_INT64, &i64) |
             bson_add(&doc, 0, "sub", &node, BSON_DOCUMENT, bson_empty);
    ASSERT_EQ(rc, 0);
    // The offset handed out when the subdocument was added serves as the parent here.
    ASSERT_EQ(addString(node, "inner", "x"), 0);

    uint32_t len = 0;
    const char* text = nullptr;
    ASSERT_EQ(bson_get(&doc, 0, "name", nullptr, BSON_STRING, &len, &text), 0);
    EXPECT_EQ(len, 5u);
    EXPECT_STREQ(text, "Work");
    double d2 = 0;
    bool b2 = false;
    int32_t i2 = 0;
    int64_t l2 = 0;
    EXPECT_EQ(bson_get(&doc, 0, "d", nullptr, BSON_DOUBLE, &d2), 0);
    EXPECT_EQ(bson_get(&doc, 0, "b", nullptr, BSON_BOOL, &b2), 0);
    EXPECT_EQ(bson_get(&doc, 0, "i", nullptr, BSON_INT32, &i2), 0);
    EXPECT_EQ(bson_get(&doc, 0, "l", nullptr, BSON_INT64, &l2), 0);
    EXPECT_EQ(d2, 1.5);
    EXPECT_TRUE(b2);
    EXPECT_EQ(i2, -7);
    EXPECT_EQ(l2, INT64_MIN);
    EXPECT_EQ(bson_get(&doc, 0, "sub.inner", nullptr, BSON_STRING, &len, &text), 0);
    EXPECT_STREQ(text, "x");

    uint8_t type = 0;
    bson_off off = 0;
    EXPECT_EQ(bson_lookup(&doc, 0, "sub.inner", &off, &type), 0);
    EXPECT_EQ(type, BSON_STRING);
    // bson_exists answers nonzero for found, the reverse of bson_lookup, where 0 means success.
    EXPECT_NE(bson_exists(&doc, 0, "sub", nullptr, &type), 0);
    EXPECT_EQ(type, BSON_DOCUMENT);
    EXPECT_EQ(bson_exists(&doc, 0, "sub.none", nullptr, &type), 0);

    // Missing members and other types fail quietly: queries report nothing.
    EXPECT_EQ(bson_get(&doc, 0, "nope", nullptr, BSON_INT64, &l2), ENOENT);
    // The member was stored as a 32-bit integer, and a read does not widen it: the type asked for
    // has to match.
    EXPECT_EQ(bson_get(&doc, 0, "i", nullptr, BSON_INT64, &l2), EINVAL);
    // A string has no members, so a path that goes through one counts as not found and not as a
    // type error.
    EXPECT_EQ(bson_lookup(&doc, 0, "name.x", nullptr, nullptr), ENOENT);
    EXPECT_TRUE(errors.codes.empty());
    EXPECT_EQ(json(), R"({"name":"Work","d":1.5,"b":true,"i":-7,"l":-9223372036854775808,"sub":{"inner":"x"}})");
}

TEST_F(Doc, MembersKeepInsertionOrderAndReplacementKeepsThePlace)
{
    // The names are out of alphabetical order so that a sorting store would be noticed.
    for (const char* n : {"zeta", "alpha", "mid"})
        ASSERT_EQ(addString(0, n, n), 0);
    // Adding refuses a name already taken, whereas setting replaces the value, here even with
    // another type, and leaves the member in its place.
    EXPECT_EQ(addString(0, "alpha", "again"), EEXIST);
    int64_t v = 9;
    ASSERT_EQ(bson_set(&doc, 0, "alpha", nullptr, BSON_INT64, &v), 0);
    EXPECT_EQ(names(0), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(json(), R"({"zeta":"zeta","alpha":9,"mid":"mid"})");
    EXPECT_EQ(errors.codes, std::vector<int>{EEXIST});
}

TEST_F(Doc, ArraysNameTheirElementsByIndexAndTheRootEmpties)
{
    bson_off arr = 0;
    ASSERT_EQ(bson_add(&doc, 0, "list", &arr, BSON_ARRAY, bson_empty), 0);
    // Without a name an element goes to the end of the array and is called by its index, so 6
    // becomes list.2.
    for (int64_t v : {4, 5, 6})
        ASSERT_EQ(bson_add(&doc, arr, nullptr, nullptr, BSON_INT64, &v), 0);
    int64_t got = 0;
    EXPECT_EQ(bson_get(&doc, 0, "list.2", nullptr, BSON_INT64, &got), 0);
    EXPECT_EQ(got, 6);
    EXPECT_EQ(json(), R"({"list":[4,5,6]})");
    EXPECT_EQ(bson_add(&doc, 0, nullptr, nullptr, BSON_INT64, &got), EINVAL);  // a document needs names

    // Setting the root to the empty document drops all its members; iteration then starts at 0,
    // which stands for no element.
    ASSERT_EQ(bson_set(&doc, 0, nullptr, nullptr, BSON_DOCUMENT, bson_empty), 0);
    EXPECT_EQ(bson_first(&doc, 0), 0u);
    EXPECT_EQ(json(), "{}");
}

TEST_F(Doc, BadArgumentsAreRefusedAndReported)
{
    int64_t v = 1;
    uint32_t zero = 0;
    // The calls run while the table is being initialised, and a braced list is evaluated from left
    // to right. The handler's list therefore has the codes in table order, which the comparison
    // below relies on.
    struct Case {
        const char* what;
        int rc;
        int expected;
    } cases[] = {
        {"unknown type", bson_add(&doc, 0, "a", nullptr, 99, &v), EINVAL},
        {"string without its NUL counted", bson_add(&doc, 0, "a", nullptr, BSON_STRING, &zero, "x"), EINVAL},
        {"document value other than empty", bson_add(&doc, 0, "a", nullptr, BSON_DOCUMENT, "xxxxx"), EINVAL},
        {"missing parent path", bson_add(&doc, 0, "no.such", nullptr, BSON_INT64, &v), ENOENT},
        {"stale element offset", bson_add(&doc, 4242, "a", nullptr, BSON_INT64, &v), ENOENT},
        {"root set to a scalar", bson_set(&doc, 0, nullptr, nullptr, BSON_INT64, &v), EINVAL},
    };
    // Each refusal must be reported exactly once, so the collected codes have to match the table
    // in number as well as in order.
    std::vector<int> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, c.expected) << c.what;
        expected.push_back(c.expected);
    }
    EXPECT_EQ(errors.codes, expected);
    EXPECT_EQ(json(), "{}");
}

TEST_F(Doc, CopyReplacesAnEarlierCopyOfTheSameName)
{
    bson other;
    ASSERT_EQ(bson_init(&other, nullptr, 0, vmem_heap, '.', 10, nullptr), 0);
    bson_off sub = 0;
    ASSERT_EQ(bson_add(&other, 0, "font", &sub, BSON_DOCUMENT, bson_empty), 0);
    int64_t size = 12;
    ASSERT_EQ(bson_add(&other, sub, "size", nullptr, BSON_INT64, &size), 0);
    ASSERT_EQ(addString(0, "first", "1"), 0);
    ASSERT_EQ(addString(0, "font", "plain"), 0);
    // The last argument demands a type for the source element, while 0 accepts whatever is there.
    // The plain string already stored under that name gives way to the copied document.
    ASSERT_EQ(bson_copy(&other, 0, &doc, 0, "font", BSON_DOCUMENT), 0);
    size = 14;
    ASSERT_EQ(bson_set(&other, sub, "size", nullptr, BSON_INT64, &size), 0);
    // The second copy replaces the first and does not merge with it, so 14 is the only size left
    // and "font" stays after "first".
    ASSERT_EQ(bson_copy(&other, 0, &doc, 0, "font", 0), 0);
    EXPECT_EQ(json(), R"({"first":"1","font":{"size":14}})");
    EXPECT_EQ(bson_copy(&other, 0, &doc, 0, "font", BSON_STRING), EINVAL);
    EXPECT_EQ(bson_copy(&other, 0, &doc, 0, "none", 0), ENOENT);

    // Within one document, even into the copied element's own subtree.
    bson_off font = 0;
    // Looked up afresh, since the element was replaced by the copies above.
    ASSERT_EQ(bson_lookup(&doc, 0, "font", &font, nullptr), 0);
    // The target lies inside the source, so the source grows during the copy. The result must hold
    // the element as it was before the call: one more level and no endless nesting.
    ASSERT_EQ(bson_copy(&doc, 0, &doc, font, "font", 0), 0);
    EXPECT_EQ(json(), R"({"first":"1","font":{"size":14,"font":{"size":14}}})");
    bson_fini(&other);
}

TEST(Utf8, DecodesOneCharacterAndRefusesBadSequences)
{
    // Success returns the position after the character, so length is the distance from the start.
    // An empty text is no error: its NUL decodes as character 0 with length 1, and a caller
    // looping over text has to stop on it.
    struct Case {
        const char* text;
        uint32_t cp;
        int length;  // -1: refused
    } cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"", 0, 1},
        {"\xC3", 0, -1},              // truncated by the NUL
        {"\xC0\xAF", 0, -1},         // overlong
        {"\xED\xA0\x80", 0, -1},    // surrogate
        {"\xF4\x90\x80\x80", 0, -1},  // beyond U+10FFFF
        {"\x80", 0, -1},              // lone continuation
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a decoder that leaves it unset is caught,
        // even where the expected character is 0.
        uint32_t cp = 99;
        const char* after = unicode_from_utf8(&cp, c.text);
        if (c.length < 0) {
            EXPECT_EQ(after, nullptr) << c.text;
        } else {
            ASSERT_NE(after, nullptr) << c.text;
            EXPECT_EQ(after - c.text, c.length);
            EXPECT_EQ(cp, c.cp);
        }
    }
}

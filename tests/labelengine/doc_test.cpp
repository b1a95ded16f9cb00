// The renderer's documents over the document library: what a grid or declaration text decodes to,
// and how its errors are logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labelengine/epd_doc.h"
#include "label_fixture.h"
#include "support/LogCapture.h"


namespace {

using Doc = LogCapture;

}  // namespace

TEST_F(Doc, SingleQuotedTextDecodesToTheTypesTheRendererReads)
{
    bson doc;
    ASSERT_EQ(epd_doc_init(&doc, vmem_heap, "grid.0"), 0);
    const char* text = "{'w1':{'kind':'wText','text':'${qvn.sn}','ro':true,'top':-3}, 'w1':{'kind':'wIcon','top':7}}";
    // The text names w1 twice on purpose, with different members in each.
    ASSERT_EQ(bson_from_json(&doc, 0, nullptr, BSON_FORMAT_JSON, text, 0, nullptr), 0);

    // A later member of the same name replaced the earlier one.
    bson_off w1 = 0;
    uint8_t type = 0;
    ASSERT_EQ(bson_lookup(&doc, 0, "w1", &w1, &type), 0);
    EXPECT_EQ(type, BSON_DOCUMENT);
    std::vector<std::string> names;
    std::vector<uint8_t> types;
    const char* name = nullptr;
    bson_off off = 0;
    // The null name and zero offset are only starting values; each successful step fills in type,
    // name and offset. The offset must keep its last value when the walk ends, because the read of
    // top below uses it.
    for (bson_iter it = bson_first(&doc, w1); bson_next(&doc, &it, &type, &name, &off);) {
        names.push_back(name);
        types.push_back(type);
    }
    // Had the two w1 objects been merged, text and ro from the first would still be listed.
    EXPECT_EQ(names, (std::vector<std::string>{"kind", "top"}));
    EXPECT_EQ(types, (std::vector<uint8_t>{BSON_STRING, BSON_INT64}));
    int64_t top = 0;
    EXPECT_EQ(bson_get(&doc, off, nullptr, nullptr, BSON_INT64, &top), 0);  // the last child's offset
    EXPECT_EQ(top, 7);

    ASSERT_EQ(bson_from_json(&doc, 0, nullptr, BSON_FORMAT_JSON, "{'t':{'ro':true,'s':'x'}}", 0, nullptr), 0);
    bool ro = false;
    uint32_t len = 0;
    const char* s = nullptr;
    // A dotted path steps into nested documents, so "t.ro" is found from the root at offset 0.
    EXPECT_EQ(bson_get(&doc, 0, "t.ro", nullptr, BSON_BOOL, &ro), 0);
    EXPECT_TRUE(ro);
    EXPECT_EQ(bson_get(&doc, 0, "t.s", nullptr, BSON_STRING, &len, &s), 0);
    // The length counts the terminating zero, so "x" gives 2.
    EXPECT_EQ(len, 2u);
    EXPECT_STREQ(s, "x");
    // Successful decoding and lookups log nothing.
    EXPECT_TRUE(lines().empty());
    bson_fini(&doc);
}

TEST_F(Doc, ErrorsAreLoggedWithTheDocumentsName)
{
    bson doc;
    ASSERT_EQ(epd_doc_init(&doc, vmem_heap, "decl.0"), 0);
    EXPECT_NE(bson_from_json(&doc, 0, nullptr, BSON_FORMAT_JSON, "{'a':1,\n'b':?}", 0, nullptr), 0);
    int64_t v = 1;
    EXPECT_NE(bson_add(&doc, 0, "no.such", nullptr, BSON_INT64, &v), 0);
    // Comparing the whole list proves that each failure logs exactly one line, in order. Both
    // begin with the name given to epd_doc_init; the syntax error then quotes the text from where
    // parsing stopped, and the failed add gives its path and type.
    EXPECT_EQ(lines(), (std::vector<std::string>{"quiven: \"decl.0\", line 2: syntax error near (?})",
                                                 "quiven: \"decl.0\", no.such, int64: no such member"}));
    bson_fini(&doc);
}

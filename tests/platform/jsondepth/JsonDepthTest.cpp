// The bounded reader of JSON and CBOR: documents up to the bound read as nlohmann's own reader
// reads them; one level more, or a hundred thousand, is refused with its reason, not read by
// recursion to the end of the stack.
#include "platform/jsondepth/JsonDepth.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

namespace jd = platform::jsondepth;
using Kind = jd::ParseError::Kind;

std::string nestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(size_t depth)
{
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

std::vector<uint8_t> nestedCborArrays(size_t depth)
{
    std::vector<uint8_t> bytes(depth, 0x81);  // an array of one element
    bytes.push_back(0x00);
    return bytes;
}

TEST(JsonDepth, DocumentsUpToTheBoundReadAsNlohmannReadsThem)
{
    const std::vector<std::string> texts = {
        "{}", "[1, 2.5, \"x\", null, true]", R"({"b": {"c": [1, {"d": []}]}, "a": -7})",
        nestedArrays(jd::kMaxDepth), nestedObjects(jd::kMaxDepth),
    };
    for (const std::string& text : texts) {
        auto parsed = jd::parseJson(text);
        ASSERT_TRUE(parsed) << text.substr(0, 40) << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, nlohmann::json::parse(text)) << text.substr(0, 40);
        auto cbor = jd::parseCbor(nlohmann::json::to_cbor(*parsed));
        ASSERT_TRUE(cbor) << text.substr(0, 40) << ": " << cbor.error().message;
        EXPECT_EQ(*cbor, *parsed);
    }
    // Every input form, and the ordered document type, which keeps its keys in the order read.
    const std::string text = R"({"z": 1, "a": [2]})";
    std::istringstream stream(text);
    auto fromStream = jd::parseJson(stream);
    auto ordered = jd::parseJson<nlohmann::ordered_json>(text.begin(), text.end());
    ASSERT_TRUE(fromStream);
    ASSERT_TRUE(ordered);
    EXPECT_EQ(*fromStream, nlohmann::json::parse(text));
    EXPECT_EQ(ordered->dump(), R"({"z":1,"a":[2]})");
}

TEST(JsonDepth, DeeperDocumentsAndBrokenOnesAreRefusedWithTheirReason)
{
    const std::string tooDeep = "nested deeper than 512 levels";
    struct Case {
        const char* name;
        jd::Result<nlohmann::json> parsed;
        Kind kind;
        std::string message;
    };
    std::string deepInObject = R"({"a": 1, "b": )" + nestedArrays(100000) + "}";
    std::vector<uint8_t> cborTruncated = nlohmann::json::to_cbor({{"a", 1}});
    cborTruncated.pop_back();
    std::vector<uint8_t> deepCborMaps;
    for (int i = 0; i < 100000; ++i)
        deepCborMaps.insert(deepCborMaps.end(), {0xa1, 0x61, 'a'});  // {"a": ...}
    deepCborMaps.push_back(0x00);
    const Case cases[] = {
        {"one level past the bound", jd::parseJson(nestedArrays(jd::kMaxDepth + 1)), Kind::tooDeep, tooDeep},
        {"objects past the bound", jd::parseJson(nestedObjects(jd::kMaxDepth + 1)), Kind::tooDeep, tooDeep},
        {"100,000 arrays", jd::parseJson(nestedArrays(100000)), Kind::tooDeep, tooDeep},
        {"100,000 unclosed arrays", jd::parseJson(std::string(100000, '[')), Kind::tooDeep, tooDeep},
        {"deep inside a member", jd::parseJson(deepInObject), Kind::tooDeep, tooDeep},
        {"CBOR one level past the bound", jd::parseCbor(nestedCborArrays(jd::kMaxDepth + 1)), Kind::tooDeep, tooDeep},
        {"CBOR 100,000 arrays", jd::parseCbor(nestedCborArrays(100000)), Kind::tooDeep, tooDeep},
        {"CBOR 100,000 maps", jd::parseCbor(deepCborMaps), Kind::tooDeep, tooDeep},
        {"CBOR map with a map for a key", jd::parseCbor(std::vector<uint8_t>(4, 0xa1)), Kind::invalid, "not valid CBOR"},
        {"not JSON", jd::parseJson(std::string("{\"a\": ")), Kind::invalid, "not valid JSON"},
        {"text after the document", jd::parseJson(std::string("{} {}")), Kind::invalid, "not valid JSON"},
        {"a comment", jd::parseJson(std::string("/* x */ {}")), Kind::invalid, "not valid JSON"},
        {"empty", jd::parseJson(std::string()), Kind::invalid, "not valid JSON"},
        {"CBOR cut short", jd::parseCbor(cborTruncated), Kind::invalid, "not valid CBOR"},
        {"CBOR with bytes after it", jd::parseCbor(std::vector<uint8_t>{0xa0, 0xa0}), Kind::invalid, "not valid CBOR"},
        {"CBOR tag", jd::parseCbor(std::vector<uint8_t>{0xc1, 0x00}), Kind::invalid, "not valid CBOR"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.parsed) << c.name;
        EXPECT_EQ(c.parsed.error().kind, c.kind) << c.name;
        EXPECT_EQ(c.parsed.error().message, c.message) << c.name;
    }
}

}  // namespace

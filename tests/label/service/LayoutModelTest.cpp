// The layout model: label states and grid file names, grid records, the JSON values of grid
// documents (decoding order, the integers-only rule, the depth limit, round trips), their
// placeholder names and the element keys.
#include "label/service/EPDCodingKeys.h"
#include "label/service/EPDGrid.h"
#include "label/service/EPDGridID.h"
#include "label/service/EPDJSONValue.h"

#include <gtest/gtest.h>

#include <string>

using namespace quiven;

// Checks the data that layouts are made of, from the label states and the file names carrying
// them, through the shared grid records, to the JSON value tree, the placeholder names in its
// strings and the element keys. Text becomes a tree through decodeEPDJSONValue and returns to text
// through encodeEPDJSONValue. Accessors such as numberValue give an empty result when the value is
// of another kind, which is how the tests tell "10" from 10. The tests share no state and can run
// in any order.
TEST(LabelStates, GridNumbersTitlesAndOrder)
{
    const auto& all = allEPDGridIDs();
    ASSERT_EQ(all.size(), 4u);
    const char* titles[] = {"Ejected", "Locked", "Active", "Lost"};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rawValue(all[i]), i);
        EXPECT_EQ(epdGridID(i), all[i]);
        EXPECT_EQ(title(all[i]), titles[i]);
    }
    EXPECT_EQ(epdGridID(4u), std::nullopt);
    EXPECT_EQ(epdGridID(0xFFFFFFFFu), std::nullopt);
}

TEST(LabelStates, FromGridFileNames)
{
    // The name is split at its stops and empty pieces are dropped; three pieces must remain, the
    // middle one a single digit from 0 to 3. So "a..1.json" gives a, 1, json and is accepted,
    // while "a.b.2.json" gives four pieces and is refused. The digit is compared as written: "01"
    // and "+1" fail although they equal 1 as numbers.
    const struct {
        const char* name;
        std::optional<EPDGridID> state;
    } cases[] = {
        {"a.2.json", EPDGridID::busy},
        {"a.0.json", EPDGridID::idle},
        {"Classic.3.grid", EPDGridID::lost},
        {"a..1.json", EPDGridID::lock},      // doubled stop: still three pieces
        {".a.1.json.", EPDGridID::lock},     // leading and trailing stops add no piece
        {"a.b.2.json", std::nullopt},        // a stop inside the layout's name
        {"a.2", std::nullopt},               // no extension
        {"a.4.json", std::nullopt},
        {"a.01.json", std::nullopt},
        {"a.+1.json", std::nullopt},
        {"a.1 .json", std::nullopt},
        {"a. 1.json", std::nullopt},
        {"a.x.json", std::nullopt},
        {"", std::nullopt},
        {"...", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(epdGridIDFromFileName(c.name), c.state) << c.name;
}

TEST(GridRecords, StartWithNameAndStateOnlyAndAreShared)
{
    auto grid = EPDGrid::make("Classic.2.json", EPDGridID::busy);
    EXPECT_EQ(grid->fileName, "Classic.2.json");
    EXPECT_EQ(grid->gridID, EPDGridID::busy);
    EXPECT_FALSE(grid->layout);
    EXPECT_FALSE(grid->widgets);

    // Every holder sees a change made through another.
    std::shared_ptr<EPDGrid> held = grid;
    held->layout = "{}";
    held->widgets = EPDJSONValue::dictionary({});
    // The state is held apart from the file name and can change after make: created as busy, the
    // record reads lost afterwards.
    held->gridID = EPDGridID::lost;
    EXPECT_EQ(grid->layout, "{}");
    EXPECT_TRUE(grid->widgets);
    EXPECT_EQ(grid->gridID, EPDGridID::lost);
}

TEST(GridValues, DecodeInTheirOrder)
{
    // The raw string includes the JSON quotes, so this is the text "10" and not the number; a
    // string of digits must not turn into a number.
    auto text = decodeEPDJSONValue(R"("10")");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->kind(), EPDJSONValue::Kind::string);
    EXPECT_EQ(*text->stringValue(), "10");
    EXPECT_EQ(text->numberValue(), std::nullopt);

    auto number = decodeEPDJSONValue("10");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->numberValue(), 10);
    EXPECT_EQ(number->stringValue(), nullptr);

    // Booleans must keep their own kind and not come out as the numbers 1 and 0.
    for (const char* b : {"true", "false"}) {
        auto value = decodeEPDJSONValue(b);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->kind(), EPDJSONValue::Kind::boolean) << b;
        EXPECT_EQ(value->numberValue(), std::nullopt) << b;
    }
    EXPECT_EQ(decodeEPDJSONValue("true")->boolValue(), true);

    auto null = decodeEPDJSONValue("null");
    ASSERT_TRUE(null);
    EXPECT_EQ(null->kind(), EPDJSONValue::Kind::null);

    // Decoding leaves a placeholder as an ordinary string; nothing is filled in at this stage.
    auto placeholder = decodeEPDJSONValue(R"("${qvn.model}")");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->kind(), EPDJSONValue::Kind::string);

    // The ends of the signed 64-bit range are exact.
    EXPECT_EQ(decodeEPDJSONValue("9223372036854775807")->numberValue(), INT64_MAX);
    EXPECT_EQ(decodeEPDJSONValue("-9223372036854775808")->numberValue(), INT64_MIN);
}

TEST(GridValues, AFractionAnywhereFailsTheWholeDocument)
{
    // What counts is how a number is written, not its value: 10.0 and 1e2 are whole but fail like
    // 1.5. Integers outside the signed 64-bit range fail too, rather than being rounded or
    // wrapped.
    const char* documents[] = {
        "1.5",
        R"({"a": {"b": [1, 2, {"c": 1.5}]}})",
        R"([1, "x", true, null, 1.5])",
        "10.0",
        "1e2",
        "9223372036854775808",   // one beyond the signed range
        "-9223372036854775809",
        "123456789012345678901234567890",
    };
    for (const char* document : documents) {
        auto value = decodeEPDJSONValue(document);
        ASSERT_FALSE(value) << document;
        EXPECT_EQ(value.error().message, "Unsupported type") << document;
        // For the second document the fraction lies at a, b, third item, c, yet the reported path
        // is still the root.
        EXPECT_EQ(value.error().path, "$") << document;  // the outermost value
    }
    // Text that breaks off is an error at the root as well; its message is left open here.
    auto invalid = decodeEPDJSONValue("{\"a\": ");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().path, "$");
}

TEST(GridValues, NestingStopsAtTheDepthLimit)
{
    // Builds depth arrays inside one another, so nested(2) is "[[]]". The limit itself is still
    // accepted and one level more is refused.
    auto nested = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
    EXPECT_TRUE(decodeEPDJSONValue(nested(EPDJSONValue::maximumDepth)));
    auto deeper = decodeEPDJSONValue(nested(EPDJSONValue::maximumDepth + 1));
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().message, "Unsupported type");

    // A hostile resource: far beyond the limit, objects and arrays mixed; it fails instead of
    // running the stack out.
    std::string hostile;
    // Even steps open an object with a key, odd steps an array. The last step, 99999, is odd, so
    // the innermost value is an empty array and no key is left without a value.
    for (int i = 0; i < 100000; ++i)
        hostile += i % 2 ? "[" : "{\"a\":";
    // Closing runs backwards so that each bracket matches its opener. The document is then well
    // formed, and its refusal is due to depth, not syntax.
    for (int i = 100000 - 1; i >= 0; --i)
        hostile += i % 2 ? "]" : "}";
    auto refused = decodeEPDJSONValue(hostile);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Unsupported type");
}

TEST(GridValues, RoundTripKeepsTheTree)
{
    // Holds each kind of value, both ends of the 64-bit range, empty containers and nested arrays,
    // so that a loss in either direction shows up.
    const char* document = R"({
        "title": {"kind": "wText", "top": -12, "left": "${qvn.left}", "ro": true, "font": 3},
        "bar": {"kind": "wHBar", "value": -9223372036854775808, "max": 9223372036854775807},
        "list": [1, -2, "three", false, null, [], {}, [[-4]]],
        "nothing": null
    })";
    auto decoded = decodeEPDJSONValue(document);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    const std::string encoded = encodeEPDJSONValue(*decoded);
    // Integers are written as plain digits.
    for (const char* digits : {"\"top\":-12", "\"max\":9223372036854775807", "\"value\":-9223372036854775808", "[[-4]]"})
        EXPECT_NE(encoded.find(digits), std::string::npos) << digits << " in " << encoded;
    // The trees are compared and not the texts, since the encoded form drops the white space of
    // the original.
    auto again = decodeEPDJSONValue(encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *decoded);
    // This points into decoded, which therefore has to stay alive and unchanged while title is
    // used.
    const auto* title = decoded->dictionaryValue()->at("title").dictionaryValue();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->at("top").numberValue(), -12);
    EXPECT_EQ(title->at("ro").boolValue(), true);

    // A copy is independent of its source.
    EPDJSONValue copy = *decoded;
    (*copy.dictionaryValue())["nothing"] = EPDJSONValue::number(1);
    // The copy's entry is now the number 1; the source must still hold null, so nested containers
    // are copied too and not shared.
    EXPECT_EQ(decoded->dictionaryValue()->at("nothing").kind(), EPDJSONValue::Kind::null);
}

TEST(GridValues, TemplateVariableNames)
{
    // The result is the name in the first well-formed placeholder, wherever it stands in the
    // string. Letters, digits, underscores and stops are accepted; a hyphen, a missing brace or an
    // empty name makes no match. The search goes on after a failed one: "${} then ${x}" gives x.
    // Values that are not strings have no name.
    const struct {
        EPDJSONValue value;
        std::optional<std::string> name;
    } cases[] = {
        {EPDJSONValue::string("${qvn.model}"), "qvn.model"},
        {EPDJSONValue::string("Size ${qvn.size} of ${qvn.free}"), "qvn.size"},
        {EPDJSONValue::string("${a_b.C9}"), "a_b.C9"},
        {EPDJSONValue::string("${}"), std::nullopt},
        {EPDJSONValue::string("${qvn-model}"), std::nullopt},
        {EPDJSONValue::string("${qvn.model"), std::nullopt},
        {EPDJSONValue::string("$qvn.model"), std::nullopt},
        {EPDJSONValue::string("plain"), std::nullopt},
        {EPDJSONValue::string("${} then ${x}"), "x"},
        {EPDJSONValue::number(12), std::nullopt},
        {EPDJSONValue::boolean(true), std::nullopt},
        {EPDJSONValue::null(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.templateVariableName(), c.name) << encodeEPDJSONValue(c.value);
}

TEST(ElementKeys, NamesMatchExactly)
{
    const struct {
        EPDCodingKeys key;
        const char* name;
    } cases[] = {{EPDCodingKeys::top, "top"},   {EPDCodingKeys::right, "right"}, {EPDCodingKeys::left, "left"},
                 {EPDCodingKeys::align, "align"}, {EPDCodingKeys::kind, "kind"},   {EPDCodingKeys::decl, "decl"},
                 {EPDCodingKeys::ro, "ro"}};
    // Both directions are checked, so key and name stay a matching pair.
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.key), c.name);
        EXPECT_EQ(epdCodingKeys(c.name), c.key);
    }
    // Case and trailing spaces count, and a name without a key, such as "bottom", gives an empty
    // result instead of a default.
    for (const char* other : {"Top", "TOP", "", "top ", "bottom"})
        EXPECT_EQ(epdCodingKeys(other), std::nullopt) << other;
}

// Property lists in their XML and binary forms and as JSON text.
#include "foundation/host/PropertyList.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace quiven;
using Json = nlohmann::json;
using namespace std::string_literals;

namespace {

// The binary form of an XML list, as libplist writes it.
std::string binaryOf(const std::string& xml)
{
    // Stays null when libplist cannot read the XML. The result is then empty, which
    // parsePropertyList refuses as well, so a failure here cannot pass for a readable list.
    plist_t list = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &list);
    if (!list)
        return {};
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(list, &bytes, &length);
    // Copied by length, since binary lists contain zero bytes, and before libplist's buffer is
    // freed.
    std::string out(bytes ? bytes : "", bytes ? length : 0);
    plist_to_bin_free(bytes);
    plist_free(list);
    return out;
}

// A binary list made by hand from its objects (one-byte offsets and references; the first
// object is the top).
std::string binaryOfObjects(const std::vector<std::string>& objects)
{
    std::string out = "bplist00", offsets;
    for (const auto& o : objects) {
        // Taken before the object is appended, so it is where the object starts. The header is 8
        // bytes long, which puts the first object at offset 8.
        offsets += static_cast<char>(out.size());
        out += o;
    }
    // Bytes 6 and 7 give the sizes of an offset and of a reference, 15 is the low byte of the
    // object count and 31 that of the offset table's position. The top object's index stays 0. For
    // objects of 2 and 1 bytes the offsets are 8 and 10, the count is 2 and the table starts at
    // 11. With single bytes, header and objects together must stay below 256 bytes.
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = static_cast<char>(objects.size());
    trailer[31] = static_cast<char>(out.size());
    return out + offsets + trailer;
}

// The count includes the outermost array: 257 levels are the top and 256 arrays inside it.
std::string nestedArrays(int levels)
{
    std::string xml = "<plist>";
    for (int i = 0; i < levels; ++i)
        xml += "<array>";
    for (int i = 0; i < levels; ++i)
        xml += "</array>";
    return xml + "</plist>";
}

}  // namespace

TEST(PropertyList, XmlFormsAndJson)
{
    auto v = parsePropertyList(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
	<key>a &amp; b</key><string>&lt;x&gt; &#x41;&#66;</string>
	<key>n</key><integer>-12</integer>
	<key>big</key><integer>18446744073709551615</integer>
	<key>r</key><real>1.5</real>
	<key>t</key><true/>
	<key>d</key><data>
	AAEC
	/w==
	</data>
	<key>empty</key><string/>
	<key>list</key><array><false/><dict/></array>
</dict>
</plist>)");
    ASSERT_TRUE(v) << v.error().localizedDescription;
    // Covers named entities as well as hexadecimal and decimal character references: 0x41 is A and
    // 66 is B.
    EXPECT_EQ((*v)["a & b"], "<x> AB");
    EXPECT_EQ((*v)["n"], -12);
    // The largest unsigned 64-bit value, which does not fit a signed integer.
    EXPECT_EQ((*v)["big"].get<uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ((*v)["r"], 1.5);
    EXPECT_EQ((*v)["t"], true);
    // The base64 text is broken over lines, and the white space must be skipped: AAEC gives 0, 1,
    // 2 and /w== gives 0xff.
    EXPECT_EQ((*v)["d"].get_binary(), (std::vector<uint8_t>{0, 1, 2, 0xff}));
    EXPECT_EQ((*v)["empty"], "");
    EXPECT_EQ((*v)["list"], Json::parse(R"([false, {}])"));
    // The same function also takes JSON text.
    EXPECT_EQ(parsePropertyList(R"({"CFBundleVersion": "1"})")->at("CFBundleVersion"), "1");
    // Covers empty input, a key without a value, an unknown entity, digits followed by a letter, a
    // missing end tag, a binary header with almost nothing after it, text after the list and
    // incomplete base64.
    for (const char* bad : {"", "<plist><dict><key>a</key></dict></plist>", "<plist><string>&bogus;</string></plist>",
                            "<plist><integer>1x</integer></plist>", "<plist><dict></plist>", "bplist00\x01",
                            "<plist><string>a</string></plist> trailing", "<plist><data>A</data></plist>"})
        EXPECT_FALSE(parsePropertyList(bad)) << bad;
}

TEST(PropertyList, BinaryFormGivesTheValuesOfTheXmlForm)
{
    const std::string xml = R"(<plist version="1.0"><dict>
	<key>s</key><string>é &lt;x&gt;</string>
	<key>n</key><integer>-12</integer>
	<key>min</key><integer>-9223372036854775808</integer>
	<key>big</key><integer>18446744073709551615</integer>
	<key>r</key><real>1.5</real>
	<key>t</key><true/><key>f</key><false/>
	<key>d</key><data>AAEC/w==</data>
	<key>when</key><date>2023-05-06T07:08:09Z</date>
	<key>late</key><date>2094-04-29T00:00:00Z</date>
	<key>early</key><date>1901-12-13T20:45:52Z</date>
	<key>ref</key><dict><key>CF$UID</key><integer>7</integer></dict>
	<key>list</key><array><dict/><array/><string></string></array>
</dict></plist>)";
    const std::string binary = binaryOf(xml);
    // Makes sure the conversion worked, as binaryOf() gives an empty text when it fails.
    ASSERT_TRUE(binary.starts_with("bplist00"));
    auto fromXml = parsePropertyList(xml);
    auto fromBinary = parsePropertyList(binary);
    ASSERT_TRUE(fromXml) << fromXml.error().localizedDescription;
    ASSERT_TRUE(fromBinary) << fromBinary.error().localizedDescription;
    // As text, so that a signed and an unsigned integer of the same bits differ.
    EXPECT_EQ(fromBinary->dump(), fromXml->dump());
    // The comparison above would also hold if both forms were wrong in the same way, so the values
    // at the edges are checked on their own.
    EXPECT_EQ(fromBinary->at("n").dump(), "-12");
    EXPECT_EQ(fromBinary->at("min").dump(), "-9223372036854775808");
    EXPECT_EQ(fromBinary->at("big").dump(), "18446744073709551615");
    EXPECT_EQ(fromBinary->at("when"), "2023-05-06T07:08:09Z");
    // Beyond the 32 bits of seconds from 2001 that libplist's date getter gives.
    EXPECT_EQ(fromBinary->at("late"), "2094-04-29T00:00:00Z");
    // Lies 2^31 seconds before 1970, and before 2001, from which binary dates count, so it is
    // stored as a negative number.
    EXPECT_EQ(fromBinary->at("early"), "1901-12-13T20:45:52Z");
    EXPECT_EQ(fromBinary->at("d").get_binary(), (std::vector<uint8_t>{0, 1, 2, 0xff}));
}

TEST(PropertyList, BothFormsRefuseTheSameNesting)
{
    // The limit itself, one level past it, and a depth at which a reader that recursed without
    // limit could run out of stack.
    for (int levels : {257, 258, 100000}) {
        const std::string xml = nestedArrays(levels);
        const bool readable = levels <= 257;  // the top and 256 levels below it
        EXPECT_EQ(parsePropertyList(xml).has_value(), readable) << levels;
        EXPECT_EQ(parsePropertyList(binaryOf(xml)).has_value(), readable) << levels;
    }
}

TEST(PropertyList, DamagedBinaryLists)
{
    const std::string whole = binaryOf("<plist><array><string>a</string></array></plist>");
    // Intact lists are read first, both from libplist and made by hand, so that the refusals below
    // come from the damage and not from the way the bytes are built.
    ASSERT_TRUE(parsePropertyList(whole));
    // A1 is an array of one element, followed by the index of that element, and 09 is true. The s
    // suffix keeps zero bytes, at which a plain literal would be cut.
    ASSERT_EQ(*parsePropertyList(binaryOfObjects({"\xA1\x01"s, "\x09"s})), Json::parse("[true]"));
    // D1 is a dictionary of one pair, with the key's index before the value's, and 52 is an ASCII
    // text of two bytes. The literal is split after \x52 because a and b are hexadecimal digits
    // and would be taken into the escape.
    ASSERT_EQ(*parsePropertyList(binaryOfObjects({"\xD1\x01\x02"s, "\x52" "ab"s, "\x09"s})), Json::parse(R"({"ab": true})"));
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() - 1)},
        {"only the header", "bplist00"},
        {"an array holding itself", binaryOfObjects({"\xA1\x00"s})},
        {"two arrays holding each other", binaryOfObjects({"\xA1\x01"s, "\xA1\x00"s})},
        {"a reference past the objects", binaryOfObjects({"\xA1\x05"s})},
        {"a count past the end", binaryOfObjects({"\xAF\x10\x7f\x00"s})},
        // libplist would stop the program on a key with a NUL in it (it asserts on the key's length).
        {"a key with a NUL", binaryOfObjects({"\xD1\x01\x02"s, "\x53" "a\0b"s, "\x09"s})},
        {"a UTF-16 key with a NUL", binaryOfObjects({"\xD1\x01\x02"s, "\x62\x00" "a\0\0"s, "\x09"s})},
        {"a key that is no string", binaryOfObjects({"\xD1\x02\x02"s, "\x52" "ab"s, "\x09"s})},
        {"ASCII text with a byte above 0x7F", binaryOfObjects({"\xA1\x01"s, "\x52" "a\xE9"s})},
        {"a key past the objects", binaryOfObjects({"\xD1\x07\x02"s, "\x52" "ab"s, "\x09"s})},
    };
    for (const auto& c : cases) {
        auto v = parsePropertyList(c.bytes);
        // Must stop the test, because the next line may ask for error() only when there is no
        // value.
        ASSERT_FALSE(v) << c.what;
        EXPECT_FALSE(v.error().localizedDescription.empty()) << c.what;
    }
}

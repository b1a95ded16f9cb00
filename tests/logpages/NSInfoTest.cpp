/*
 * Checks the container page, a JSON object that maps guids to containers, and the container record
 * itself. On the page a member that fails to decode is dropped and the rest stays; decoded alone,
 * the same failure gives an error with its path. Comparing and encoding keep an absent field apart
 * from a zero, an empty text or an empty list.
 */
#include "logpages/LogNSInfo.h"
#include "logpages/NSInfo.h"
#include "logpages/NSState.h"

#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using quiven::LogNSInfo;
using quiven::NSInfo;
using quiven::NSState;
namespace json = quiven::json;

TEST(LogNSInfo, PageKeepsGoodContainersAndDropsBadOnes)
{
    std::string text = quiven::test::fixtureText("nsinfo.json");
    ASSERT_FALSE(text.empty());
    auto page = json::decode<LogNSInfo>(text);
    ASSERT_TRUE(page) << page.error().describe();

    struct Case {
        const char* guid;
        bool kept;
    };
    const Case cases[] = {
        {"6f1c2a7e-0d44-4b8e-9a1f-3c5e7d9b1a20", true},   // complete
        {"b7e0d5c1-1111-4222-8333-444455556666", false},  // state outside the three
        {"c0ffee00-2222-4333-8444-555566667777", false},  // nsid is text
        {"d00dfeed-3333-4444-8555-666677778888", true},   // nsid null, unknown key
        {"e1e1e1e1-4444-4555-8666-777788889999", false},  // not an object
        {"f2f2f2f2-5555-4666-8777-88889999aaaa", false},  // state in other letter case
        {"0a0a0a0a-6666-4777-8888-9999aaaabbbb", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page->nsinfos.count(c.guid), c.kept ? 1u : 0u) << c.guid;
    // Three rows of the table are kept; the total also catches a container under a guid the table
    // does not list.
    EXPECT_EQ(page->nsinfos.size(), 3u);

    // With a null nsid and an unknown key nothing gets set, so the result equals a default
    // container.
    EXPECT_EQ(page->nsinfos.at("d00dfeed-3333-4444-8555-666677778888"), NSInfo{});
    const NSInfo& last = page->nsinfos.at("0a0a0a0a-6666-4777-8888-9999aaaabbbb");
    EXPECT_EQ(last.state, NSState::faulted);
    // The list is present and empty; an absent one would not compare equal.
    EXPECT_EQ(last.attached, std::vector<int64_t>{});

    const NSInfo& full = page->nsinfos.at("6f1c2a7e-0d44-4b8e-9a1f-3c5e7d9b1a20");
    // The whole record is compared at once, so every field the fixture fills has to be set here as
    // well.
    NSInfo expected;
    expected.nsid = 1;
    expected.name = "Projects";
    expected.state = NSState::online;
    expected.hidden = false;
    expected.ro = 0;
    expected.align = 1048576;
    expected.blksize = 4096;
    expected.lsize = 2000398934016;
    expected.asize = 1500000000000;
    expected.psize = 2400000000000;
    expected.lbaf = 0;
    expected.pwd = 1;
    expected.wb = 0;
    expected.aa = 7;
    // Times are held as text, so one keeps its fraction and the other stays without.
    expected.ctime = "2024-03-01T12:00:00.250Z";
    expected.mtime = "2024-03-02T08:30:00Z";
    expected.nguid = "6f1c2a7e-0d44-4b8e-9a1f-3c5e7d9b1a20";
    expected.dguid = "a1b2c3d4-0000-4000-8000-000000000001";
    expected.project = "p-17";
    expected.attachment = std::vector<std::string>{"host-a", "host-b"};
    expected.attached = std::vector<int64_t>{1, 3};
    EXPECT_EQ(full, expected);

    // Encoding writes what is set and reads back to the same container.
    auto again = json::decode<NSInfo>(json::encode(full));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, full);
}

TEST(LogNSInfo, TopLevelMustBeAnObject)
{
    // The last two texts are not complete JSON; the others parse but are not objects.
    for (const char* text : {"[]", "[{\"nsid\": 1}]", "\"nsinfo\"", "7", "null", "{\"a\": ", ""}) {
        auto page = json::decode<LogNSInfo>(text);
        EXPECT_FALSE(page) << text;
    }
    auto empty = json::decode<LogNSInfo>("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->nsinfos.empty());
}

TEST(NSInfo, FieldKindsAreStrict)
{
    struct Case {
        const char* text;
        bool decodes;
    };
    // Kinds are not converted: 1 is no boolean and "1" is no number. nsid takes whole numbers in
    // the signed 64-bit range, so -9223372036854775808 passes, 9223372036854775808 is one too
    // high, and 4.0 passes because it has no fraction. A state fails on other letter case or on a
    // space at either end.
    const Case cases[] = {
        {R"({"nsid": "1"})", false},
        {R"({"nsid": 1.5})", false},
        {R"({"nsid": 9223372036854775808})", false},
        {R"({"nsid": -9223372036854775808})", true},
        {R"({"nsid": 4.0})", true},
        {R"({"nsid": true})", false},
        {R"({"hidden": 1})", false},
        {R"({"hidden": "true"})", false},
        {R"({"name": 5})", false},
        {R"({"ctime": 1709294400})", false},
        {R"({"ctime": "not a date"})", true},  // a text field: shown unchanged when it does not parse
        {R"({"state": "NSC_ONLINE"})", true},
        {R"({"state": "nsc_online"})", false},
        {R"({"state": " NSC_ONLINE"})", false},
        {R"({"state": "NSC_ONLINE "})", false},
        {R"({"state": 1})", false},
        {R"({"attachment": "host-a"})", false},
        {R"({"attachment": [1]})", false},
        {R"({"attachment": ["a", null]})", false},
        {R"({"attached": [1, 2.5]})", false},
        {R"({"attached": ["1"]})", false},
        {R"({"attached": {}})", false},
        {R"({"Nsid": "ignored", "NSID": []})", true},  // keys match letter case exactly
        {R"({"lbaf": 300, "pwd": 9})", true},            // kept as they are
        {"[]", false},
    };
    for (const auto& c : cases) {
        auto r = json::decode<NSInfo>(c.text);
        EXPECT_EQ(bool(r), c.decodes) << c.text;
    }
    auto wrongCase = json::decode<NSInfo>(R"({"Nsid": 1})");
    ASSERT_TRUE(wrongCase);
    EXPECT_FALSE(wrongCase->nsid);

    auto bad = json::decode<NSInfo>(R"({"attached": [1, "2"]})");
    ASSERT_FALSE(bad);
    // The path counts list elements from zero, so the text "2" in second place is reported at
    // index 1.
    EXPECT_EQ(bad.error().path, "$.attached[1]");
}

TEST(NSInfo, ComparesEveryFieldWithAbsentApart)
{
    EXPECT_EQ(NSInfo{}, NSInfo{});

    NSInfo noList, emptyList;
    // Only the presence of the list differs between the two, and that is enough to make them
    // unequal.
    emptyList.attached = std::vector<int64_t>{};
    EXPECT_NE(noList, emptyList);

    NSInfo a, b;
    a.attached = std::vector<int64_t>{1, 2};
    b.attached = std::vector<int64_t>{2, 1};
    EXPECT_NE(a, b);
    // Taking over the same list makes the two equal again, so that each later step tests one field
    // alone.
    b.attached = a.attached;
    EXPECT_EQ(a, b);

    // Zero on one side against absent on the other.
    a.aa = 0;
    EXPECT_NE(a, b);
    // Levels aa first, which leaves the project, empty text against absent, as the only
    // difference.
    b.aa = 0;
    b.project = "";
    EXPECT_NE(a, b);
}

TEST(NSInfo, EncodesOnlyWhatIsSet)
{
    EXPECT_EQ(json::encode(NSInfo{}), "{}");
    NSInfo onlyId;
    onlyId.nsid = 1;
    EXPECT_EQ(json::encode(onlyId), R"({"nsid":1})");
    NSInfo withState;
    withState.state = NSState::offline;
    EXPECT_EQ(json::encode(withState), R"({"state":"NSC_OFFLINE"})");

    LogNSInfo page;
    page.nsinfos["g-1"] = onlyId;
    EXPECT_EQ(json::encode(page), R"({"nsinfos":{"g-1":{"nsid":1}}})");
    // The encoded form is one level deeper than the page, so it does not read back as the page.
    auto back = json::decode<LogNSInfo>(json::encode(page));
    // The outer nsinfos is taken for a guid and g-1 for an unknown key inside it, so the decode
    // succeeds without finding g-1.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->nsinfos.count("g-1"), 0u);
}

TEST(NSState, RawValuesMatchExactly)
{
    // A round trip would still pass if both directions changed together, which is why one text is
    // also compared literally below.
    for (auto s : {NSState::offline, NSState::online, NSState::faulted})
        EXPECT_EQ(quiven::nsState(quiven::rawValue(s)), s);
    EXPECT_EQ(quiven::rawValue(NSState::online), "NSC_ONLINE");
    EXPECT_FALSE(quiven::nsState("NSC_Online"));
    EXPECT_FALSE(quiven::nsState(""));
}

TEST(LogNSInfo, KeysKeepTextOrIntegerForm)
{
    // The text abc has no integer form, while a key made from an integer carries both, with the
    // decimal digits and sign as its text.
    LogNSInfo::GuidKey text("abc");
    EXPECT_EQ(text.stringValue, "abc");
    EXPECT_FALSE(text.intValue);
    LogNSInfo::GuidKey number(int64_t{-42});
    EXPECT_EQ(number.stringValue, "-42");
    EXPECT_EQ(number.intValue, -42);
}

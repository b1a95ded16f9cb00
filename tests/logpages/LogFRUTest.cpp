/*
 * Checks the page of replaceable units, a JSON object whose keys are unit names. Decoding is
 * lenient for each unit but strict for the page, and encoding nests the units one level deeper
 * than the device sends them.
 */
#include "logpages/LogFRU.h"
#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::test;

TEST(LogFRU, UnitsThatFailAreLeftOut)
{
    auto page = json::decode<LogFRU>(
        R"({"Fan1": {"pn": "QF", "sn": "1"}, "Fan2": {"pn": "QF"}, "SSD1": {}, "SSD2": {"sn": null},
            "n": null, "i": 3, "s": "x", "a": [], "bad": {"pn": 5}, "frus": {"extra": 1}})");
    ASSERT_TRUE(page);
    std::vector<std::string> names;
    for (const auto& [k, v] : page->frus)
        names.push_back(k);
    // Values that are not objects are dropped, as is "bad", whose pn is a number. "frus" counts as
    // a unit like any other key; its unknown member is ignored.
    EXPECT_EQ(names, (std::vector<std::string>{"Fan1", "Fan2", "SSD1", "SSD2", "frus"}));
    EXPECT_FALSE(page->frus.at("Fan2").sn);
    EXPECT_FALSE(page->frus.at("SSD1").pn);
    EXPECT_FALSE(page->frus.at("SSD2").sn);
}

TEST(LogFRU, OnlyAnObjectIsAPage)
{
    expectDecodeOutcomes<LogFRU>({{"{}", true}, {"[]", false}, {"[{}]", false}, {"null", false}});
    EXPECT_TRUE(json::decode<LogFRU>("{}")->frus.empty());
}

TEST(LogFRU, EncodesUnderFrus)
{
    LogFRU page;
    page.frus["Rudevu1"].pn = "QC-R1";
    EXPECT_EQ(json::encode(page), R"({"frus":{"Rudevu1":{"pn":"QC-R1"}}})");
    // Decoding the encoded form does not restore the page: the wrapper key "frus" is read as a
    // single unit without pn or sn.
    auto again = json::decode<LogFRU>(json::encode(page));
    ASSERT_EQ(again->frus.size(), 1u);
    EXPECT_FALSE(again->frus.at("frus").pn || again->frus.at("frus").sn);
}

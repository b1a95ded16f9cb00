/*
 * Checks the project page, whose members are each decoded as a project and left out when that
 * fails. Inside a project, id and flags are numbers, and a member that is a complete entry is
 * collected in kvinfos under its own name. Encoding adds the projects and kvinfos levels, so its
 * output does not read back as the same page.
 */
#include "logpages/LogProject.h"
#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::test;

namespace {

// One complete entry, pasted into the pages below under different member names.
const char* kEntry = R"({"uid": "u", "kv_id": "k", "passpubh": "h", "idx": 4})";

std::vector<std::string> projectNames(const std::string& page)
{
    auto r = json::decode<LogProject>(page);
    EXPECT_TRUE(r) << page;
    std::vector<std::string> names;
    if (r)
        for (const auto& [k, v] : *r->projects)
            names.push_back(k);
    return names;
}

}  // namespace

TEST(LogProject, OnlyAnObjectIsAPage)
{
    expectDecodeOutcomes<LogProject>({{"{}", true}, {"[]", false}, {"\"p\"", false}, {"7", false}, {"nope", false}});
    auto empty = json::decode<LogProject>("{}");
    ASSERT_TRUE(empty->projects);
    EXPECT_TRUE(empty->projects->empty());
}

TEST(LogProject, ProjectsThatFailAreLeftOut)
{
    struct Case {
        std::string page;
        std::vector<std::string> kept;
    };
    // For a member that is an object, only a bad id or flags fails the project here; even a null
    // id does. Other members that are not complete entries are passed over, which is why a is kept
    // in the last two cases.
    const Case cases[] = {
        {R"({"a": {"id": "7"}, "b": {"id": 7}})", {"b"}},
        {R"({"a": {"id": null}, "b": {"flags": 1.5}, "c": {"flags": 2}})", {"c"}},
        {R"({"a": 3, "b": "x", "c": {}})", {"c"}},
        {R"({"a": {"id": {"uid": "u"}}, "b": {"id": [1]}})", {}},
        {R"({"a": {"k": {"uid": "u", "kv_id": "k", "passpubh": "h"}, "j": {"uid": "u", "kv_id": "k", "passpubh": "h", "idx": "4"}}})", {"a"}},
        {R"({"a": {"note": "x", "n": 1, "b": true, "z": null}})", {"a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(projectNames(c.page), c.kept) << c.page;
}

TEST(LogProject, MembersThatAreEntries)
{
    const std::string page = std::string(R"({"p": {"id": )") + kEntry + R"(, "kvinfos": )" + kEntry +
                             R"(, "partial": {"uid": "u"}, "flags": 9}})";
    auto r = json::decode<LogProject>(page);
    ASSERT_TRUE(r);
    const ProjectInfo& p = r->projects->at("p");
    EXPECT_FALSE(p.id);  // the complete entry named "id" is an entry, not the id
    EXPECT_EQ(p.flags, 9);
    // The entries are id and kvinfos; partial has only a uid and is not counted.
    ASSERT_EQ(p.kvinfos->size(), 2u);
    EXPECT_EQ(p.kvinfos->at("id").idx, 4);
    EXPECT_TRUE(p.kvinfos->contains("kvinfos"));  // no special meaning on the page

    auto bare = json::decode<LogProject>(R"({"p": {}})");
    EXPECT_FALSE(bare->projects->at("p").id || bare->projects->at("p").flags);
    // A project without entries still has a list, just an empty one.
    EXPECT_TRUE(bare->projects->at("p").kvinfos->empty());
}

TEST(LogProject, EncodesUnderProjects)
{
    const std::string page = std::string(R"({"uuid-1": {"id": 3, "e": )") + kEntry + "}}";
    auto r = json::decode<LogProject>(page);
    ASSERT_TRUE(r);
    const std::string encoded = json::encode(*r);
    // Member e sat beside id on the page and moves under kvinfos when encoded.
    EXPECT_EQ(encoded, R"({"projects":{"uuid-1":{"id":3,"kvinfos":{"e":{"uid":"u","kv_id":"k","passpubh":"h","idx":4}}}}})");
    // The encoded form decodes as one project "projects" with nothing in it.
    auto again = json::decode<LogProject>(encoded);
    ASSERT_EQ(again->projects->size(), 1u);
    const ProjectInfo& p = again->projects->at("projects");
    EXPECT_FALSE(p.id || p.flags);
    EXPECT_TRUE(p.kvinfos->empty());
}

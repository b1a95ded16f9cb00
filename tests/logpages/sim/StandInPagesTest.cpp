// The stand-in device's container and job pages, read in pieces through its admin commands,
// decode with the page records and carry no key or value kind the records do not know.
#include "logpages/JobInfoScrub.h"
#include "logpages/JobInfoUpdate.h"
#include "logpages/LogJob.h"
#include "logpages/LogNSInfo.h"

#include "sim/server/Harness.h"
#include "StandInRead.h"

#include <gtest/gtest.h>

#include <set>

namespace json = quiven::json;
using quiven::JobName;

namespace {

// Checks two log pages of a simulated device against the scenario it was built from. A page is
// read as text, then parsed twice: as plain JSON and as typed records, so that the two views can
// be compared with each other and with the world's own lists. The fixture is built anew for each
// test, so a test may change its world without touching the next one.
class StandInPages : public ::testing::Test {
protected:
    sim::World world = *sim::World::fromJson(sim::loadScenario(sim::scenarioPath()), "SELF", "self");
    sim::LogPageCache cache;

    // The desktop's whole page; a refused piece fails the test.
    std::string read(uint8_t lid)
    {
        // A refused read is recorded as a failure and yields an empty string, so the caller still
        // gets a value and its own decode check ends the test.
        auto page = standin::readPage(world, world.devices[0], cache, lid);
        EXPECT_TRUE(page) << int(lid);
        return page.value_or("");
    }
};

}  // namespace

TEST_F(StandInPages, ContainerPageDecodesWithEveryEntryAndOnlyKnownKeys)
{
    std::string text = read(0xD0);
    auto raw = json::Value::parse(text);
    auto page = json::decode<quiven::LogNSInfo>(text);
    ASSERT_TRUE(page) << page.error().describe();
    // Equal counts rule out entries lost or merged on the way from the scenario to the page and
    // from the page to the records.
    ASSERT_EQ(page->nsinfos.size(), raw.size());
    ASSERT_EQ(page->nsinfos.size(), world.devices[0].namespaces.size());
    // Writing a record gives back exactly the page's entry: no unknown key, no other kind (the
    // members compared whatever their order).
    for (const auto& [guid, info] : page->nsinfos)
        EXPECT_EQ(nlohmann::json(json::encodeValue(info)), nlohmann::json(raw[guid])) << guid;

    const auto& first = world.devices[0].namespaces[0];
    const quiven::NSInfo& projects = page->nsinfos.at(first.nguid);
    EXPECT_EQ(projects.nsid, first.nsid);
    EXPECT_EQ(projects.name, "Projects");
    EXPECT_EQ(projects.state, quiven::NSState::online);
    EXPECT_EQ(projects.attachment, std::vector<std::string>{"SELF"});
    EXPECT_EQ(projects.attached, std::vector<int64_t>{world.devices[0].controllers[0].cntlid});
    ASSERT_TRUE(projects.ctime);
    // The time stays text in the record, so the test only asks that it parses and does not fix a
    // value.
    EXPECT_TRUE(quiven::fromRfc3339(*projects.ctime));

    // The second read goes through the same cache, so it passes only if a new read from offset 0
    // shows the changed state and not the page kept from before.
    world.devices[0].namespaces[0].state = "NSC_FAULTED";
    auto again = json::decode<quiven::LogNSInfo>(read(0xD0));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->nsinfos.at(first.nguid).state, quiven::NSState::faulted);
}

TEST_F(StandInPages, JobPageDecodesWithDetails)
{
    std::string text = read(0xCE);
    auto raw = json::Value::parse(text);
    auto page = json::decode<quiven::LogJob>(text);
    ASSERT_TRUE(page) << page.error().describe();
    ASSERT_EQ(page->jobs.size(), raw.size());
    ASSERT_EQ(page->jobs.size(), world.devices[0].jobs.size());
    // Field names are checked on the raw JSON, because a successful decode alone need not reveal a
    // name that the record skips.
    const std::set<std::string> known{"jobid", "stat", "state", "kill", "name", "args",
                                      "info",  "log",  "gen",   "start", "done"};
    for (const auto& [key, entry] : raw.items())
        for (const auto& [field, value] : entry.items())
            EXPECT_TRUE(known.count(field)) << key << "." << field;

    auto scrubs = page->jobsNamed(JobName::scrub);
    ASSERT_EQ(scrubs.size(), 1u);
    EXPECT_FALSE(scrubs[0].done);
    EXPECT_EQ(scrubs[0].state, quiven::JobState::busy);
    ASSERT_TRUE(scrubs[0].info);
    // The info member is decoded in a second step, since its shape depends on the job: scrub and
    // update each have their own record.
    auto scrub = quiven::decodeAs<quiven::JobInfoScrub>(*scrubs[0].info);
    ASSERT_TRUE(scrub) << scrub.error().describe();
    EXPECT_EQ(scrub->type, quiven::JobInfoScrubType::refresh);
    // 0.75 is exact in binary, so plain equality is enough here.
    EXPECT_EQ(scrub->fractionDone(), 0.75);
    ASSERT_TRUE(scrub->devices);
    EXPECT_EQ(scrub->devices->devices.size(), 3u);

    auto updates = page->jobsNamed(JobName::update);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].stat, 0);
    ASSERT_TRUE(updates[0].start && updates[0].done);
    // 270 seconds is four and a half minutes between the two parsed times.
    EXPECT_EQ(*updates[0].done - *updates[0].start, std::chrono::seconds(270));
    auto update = quiven::decodeAs<quiven::JobInfoUpdate>(*updates[0].info);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->msg, "firmware 2-1.7 installed");
}

/*
 * Checks the job page, a JSON object whose members are each decoded as a job. A member that fails
 * is dropped without failing the page, but a top level that is not an object fails it. Kept jobs
 * can then be picked by name. Single jobs are held to strict field kinds, dates with a zone and
 * exact name and state texts.
 */
#include "logpages/JobInfo.h"
#include "logpages/JobName.h"
#include "logpages/JobState.h"
#include "logpages/LogJob.h"

#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using quiven::Date;
using quiven::JobInfo;
using quiven::JobName;
using quiven::JobState;
using quiven::JSONValue;
using quiven::LogJob;
namespace json = quiven::json;
using namespace std::chrono;

namespace {

// Builds the time in UTC from calendar parts, which is why expected values for dates with an
// offset are written already shifted.
Date at(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0)
{
    return Date(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms));
}

// Sorting makes the comparison independent of the order in which jobs are returned. A job without
// an id would show up as -1 instead of vanishing.
std::vector<int64_t> idsOf(const std::vector<JobInfo>& jobs)
{
    std::vector<int64_t> ids;
    for (const auto& j : jobs)
        ids.push_back(j.jobid.value_or(-1));
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

TEST(LogJob, PageKeepsGoodJobsAndDropsBadOnes)
{
    std::string text = quiven::test::fixtureText("job.json");
    // Stops here on an empty fixture, since the decode error that follows would hide the real
    // cause.
    ASSERT_FALSE(text.empty());
    auto page = json::decode<LogJob>(text);
    ASSERT_TRUE(page) << page.error().describe();

    struct Case {
        const char* key;
        bool kept;
    };
    const Case cases[] = {
        {"1", true},    // complete firmware update
        {"2", true},    // running scrub, date with an offset
        {"3", true},    // info null
        {"4", false},   // unknown state
        {"5", false},   // name in other letter case
        {"6", false},   // jobid is text
        {"7", false},   // jobid has a fraction
        {"8", false},   // done is a date alone
        {"9", true},    // no name, text details
        {"10", false},  // a number, not an object
        {"11", false},  // a text, not an object
        {"12", true},   // hand-over, fraction and offset in done
    };
    for (const auto& c : cases)
        EXPECT_EQ(page->jobs.count(c.key), c.kept ? 1u : 0u) << c.key;
    // The table keeps 1, 2, 3, 9 and 12; the total also catches a surplus job under a key the
    // table does not list.
    EXPECT_EQ(page->jobs.size(), 5u);

    const JobInfo& fu = page->jobs.at("1");
    EXPECT_EQ(fu.jobid, 11);
    EXPECT_EQ(fu.stat, 0);
    EXPECT_EQ(fu.state, JobState::fini);
    EXPECT_EQ(fu.kill, 0);
    EXPECT_EQ(fu.name, JobName::update);
    EXPECT_EQ(fu.args, "slot=2");
    EXPECT_EQ(fu.info, JSONValue::object({{"msg", "update complete"}}));
    EXPECT_EQ(fu.log, 228);
    EXPECT_EQ(fu.gen, 4);
    EXPECT_EQ(fu.start, at(2024, 5, 1, 10, 0, 0));
    EXPECT_EQ(fu.done, at(2024, 5, 1, 10, 4, 30, 125));

    EXPECT_EQ(page->jobs.at("2").start, at(2024, 5, 2, 7, 0, 0));
    EXPECT_FALSE(page->jobs.at("2").done);
    // A JSON null for info reads as absent, not as a held null value.
    EXPECT_FALSE(page->jobs.at("3").info);
    EXPECT_EQ(page->jobs.at("9").info, JSONValue("text details"));
    EXPECT_EQ(page->jobs.at("12").done, at(2024, 5, 4, 7, 30, 0, 500));

    EXPECT_EQ(idsOf(page->jobsNamed(JobName::scrub)), (std::vector<int64_t>{12, 13}));
    EXPECT_EQ(idsOf(page->jobsNamed(JobName::handoff)), (std::vector<int64_t>{22}));
    EXPECT_EQ(idsOf(page->jobsNamed(JobName::update)), (std::vector<int64_t>{11}));
    EXPECT_TRUE(page->jobsNamed(JobName::backupDFU).empty());
    // Adding up all kinds shows that no job is counted twice: one update, one hand-over and two
    // scrubs make 4 of the 5 kept jobs.
    size_t named = 0;
    for (JobName n : quiven::allJobNames())
        named += page->jobsNamed(n).size();
    EXPECT_EQ(named, 4u);  // the job without a name belongs to no kind
}

TEST(LogJob, TopLevelMustBeAnObject)
{
    // The last text is cut short and fails as JSON; the others are valid JSON of the wrong kind.
    for (const char* text : {"[]", "[{\"jobid\": 1}]", "\"job\"", "null", "true", "{"}) {
        auto page = json::decode<LogJob>(text);
        EXPECT_FALSE(page) << text;
    }
    auto empty = json::decode<LogJob>("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->jobs.empty());
    for (JobName n : quiven::allJobNames())
        EXPECT_TRUE(empty->jobsNamed(n).empty());
}

TEST(JobInfo, DatesNeedAZoneAndMayCarryAFraction)
{
    struct Case {
        const char* done;
        std::optional<Date> expected;
    };
    // Offsets are folded into UTC, so 12:04:30+02:00 equals 10:04:30Z, and a fraction is kept down
    // to the microsecond. Refused are a date alone, a missing zone, a space in place of the T, 30
    // February, a point without digits and an empty text.
    const Case cases[] = {
        {"2024-05-01T10:04:30Z", at(2024, 5, 1, 10, 4, 30)},
        {"2024-05-01T10:04:30.125Z", at(2024, 5, 1, 10, 4, 30, 125)},
        {"2024-05-01T12:04:30+02:00", at(2024, 5, 1, 10, 4, 30)},
        {"2024-05-01T10:04:30.000001Z", at(2024, 5, 1, 10, 4, 30) + microseconds(1)},
        {"2024-05-01", std::nullopt},
        {"2024-05-01T10:04:30", std::nullopt},
        {"2024-05-01 10:04:30Z", std::nullopt},
        {"2024-02-30T10:04:30Z", std::nullopt},
        {"2024-05-01T10:04:30.Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The job is decoded directly and not as part of a page, so the error path starts at the
        // job itself.
        json::Value v = {{"done", c.done}};
        auto job = json::decodeValue<JobInfo>(v);
        if (c.expected) {
            ASSERT_TRUE(job) << c.done << ": " << job.error().describe();
            EXPECT_EQ(job->done, c.expected) << c.done;
        } else {
            ASSERT_FALSE(job) << c.done;
            EXPECT_EQ(job.error().path, "$.done");
            EXPECT_EQ(job.error().message, std::string("Invalid date: ") + c.done);
        }
    }
    // Dates must be text; a number is refused.
    EXPECT_FALSE(json::decode<JobInfo>(R"({"start": 1714557600})"));
}

TEST(JobInfo, InfoHoldsAnyJsonValue)
{
    struct Case {
        const char* text;
        std::optional<JSONValue> info;
    };
    // A null and a missing key both leave info empty, while false is kept as a value. A null
    // inside an array also survives, written as nullopt in the expected list.
    const Case cases[] = {
        {R"({"info": null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"info": "details"})", JSONValue("details")},
        {R"({"info": 12})", JSONValue(12)},
        {R"({"info": false})", JSONValue(false)},
        {R"({"info": [1, null, "a"]})", JSONValue::array({1, std::nullopt, "a"})},
        {R"({"info": {"a": {"b": []}}})", JSONValue::object({{"a", JSONValue::object({{"b", JSONValue::array({})}})}})},
    };
    for (const auto& c : cases) {
        auto job = json::decode<JobInfo>(c.text);
        ASSERT_TRUE(job) << c.text;
        EXPECT_EQ(job->info, c.info) << c.text;
    }
}

TEST(JobInfo, FieldKindsAreStrict)
{
    // Every text holds one field that must fail. The last jobid is 2^64 - 1, too large for a
    // signed 64-bit id, and a single trailing space is enough to spoil a name.
    const char* failing[] = {
        R"({"jobid": "1"})",  R"({"jobid": 1.5})",     R"({"stat": true})", R"({"kill": []})",
        R"({"log": "228"})",  R"({"gen": {}})",        R"({"args": 3})",    R"({"state": "js_busy"})",
        R"({"name": "FU"})",  R"({"name": "fu "})",    R"({"state": 1})",   R"({"jobid": 18446744073709551615})",
    };
    for (const char* text : failing)
        EXPECT_FALSE(json::decode<JobInfo>(text)) << text;
    // JOBID and Name differ from the real keys in letter case, so they are skipped as unknown and
    // their wrong kinds do no harm.
    auto ok = json::decode<JobInfo>(R"({"JOBID": "x", "Name": 3, "name": "restore-dfu", "state": "JS_INIT"})");
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->jobid);
    EXPECT_EQ(ok->name, JobName::restoreDFU);
    EXPECT_EQ(ok->state, JobState::init);
}

TEST(JobName, KindsAndStatesMatchTheirTextsExactly)
{
    const std::vector<JobName> all(quiven::allJobNames().begin(), quiven::allJobNames().end());
    EXPECT_EQ(all, (std::vector<JobName>{JobName::update, JobName::handoff, JobName::scrub, JobName::backupDFU,
                                         JobName::restoreDFU}));
    const char* names[] = {"fu", "handoff", "scrub", "backup-dfu", "restore-dfu"};
    // Texts and kinds are paired by index, so this relies on the order checked just above.
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(quiven::rawValue(all[i]), names[i]);
        EXPECT_EQ(quiven::jobName(names[i]), all[i]);
    }
    // The enumerator's spelling is not its text; that kind is written backup-dfu.
    EXPECT_FALSE(quiven::jobName("backupDFU"));
    const char* states[] = {"JS_INIT", "JS_BUSY", "JS_IDLE", "JS_FINI"};
    for (const char* s : states)
        EXPECT_EQ(quiven::rawValue(*quiven::jobState(s)), s);
    EXPECT_FALSE(quiven::jobState("JS_Idle"));
}

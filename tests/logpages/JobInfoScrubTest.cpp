/*
 * Checks the details that a job on the job page carries for scrubs, handoffs and updates. The page
 * keeps them as an untyped JSON value, and decodeAs turns that value into the record that fits the
 * job, so most tests take this two-step path through the details helper instead of decoding text
 * directly. The rest covers the progress computed from a scrub's counters and the texts of the
 * scrub types.
 */
#include "logpages/JobInfoHandoff.h"
#include "logpages/JobInfoScrub.h"
#include "logpages/JobInfoScrubDevices.h"
#include "logpages/JobInfoScrubType.h"
#include "logpages/JobInfoUpdate.h"
#include "logpages/LogJob.h"
#include "logpages/ScrubInfo.h"

#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using quiven::decodeAs;
using quiven::JobInfoHandoff;
using quiven::JobInfoScrub;
using quiven::JobInfoScrubDevices;
using quiven::JobInfoScrubType;
using quiven::JobInfoUpdate;
using quiven::JobName;
using quiven::JSONValue;
using quiven::LogJob;
namespace json = quiven::json;

namespace {

// Details arrive as an untyped value inside a job and are read from there.
template <class T>
json::Result<T> details(const char* text)
{
    // Text that is not valid JSON fails here, before any record is involved. Its error is wrapped
    // as a DecodeError at the root path so that both steps return the same result type.
    auto value = JSONValue::decode(std::string_view(text));
    if (!value)
        return std::unexpected(json::DecodeError{"$", value.error().message});
    return decodeAs<T>(*value);
}

}  // namespace

TEST(JobInfoScrub, DetailsOfTheRunningScrubOnThePage)
{
    auto page = json::decode<LogJob>(quiven::test::fixtureText("job.json"));
    ASSERT_TRUE(page);
    // The key on the page is not the job id: the job under "2" has jobid 12, while the key "12"
    // used further down belongs to a handoff.
    const auto& job = page->jobs.at("2");
    ASSERT_EQ(job.name, JobName::scrub);
    ASSERT_TRUE(job.info);
    auto scrub = decodeAs<JobInfoScrub>(*job.info);
    ASSERT_TRUE(scrub) << scrub.error().describe();
    EXPECT_EQ(scrub->live, 1000);
    EXPECT_EQ(scrub->todo, 250);
    EXPECT_EQ(scrub->type, JobInfoScrubType::resilver);
    ASSERT_TRUE(scrub->devices);
    // "ssd2" maps to a text in other letter case and is left out.
    EXPECT_EQ(scrub->devices->devices, (std::map<std::string, JobInfoScrubType>{
                                           {"ssd0", JobInfoScrubType::resilver}, {"ssd1", JobInfoScrubType::inactive}}));
    // Of 1000 live, 250 are still to do: (1000 - 250) / 1000 = 0.75.
    EXPECT_EQ(scrub->fractionDone(), 0.75);

    quiven::ScrubInfo progress{job.jobid, job.state, *scrub};
    EXPECT_EQ(progress.jobid, 12);
    EXPECT_EQ(progress.state, quiven::JobState::busy);
    // Without a scrub all three parts are empty, so a caller can tell "no scrub" from one with no
    // details.
    quiven::ScrubInfo none;
    EXPECT_FALSE(none.jobid || none.state || none.info);

    auto handoff = decodeAs<JobInfoHandoff>(*page->jobs.at("12").info);
    ASSERT_TRUE(handoff);
    EXPECT_EQ(handoff->name, "to host-b");
    EXPECT_EQ(handoff->desc, "container 1");
    EXPECT_EQ(handoff->ioe_sct, 1);
    EXPECT_EQ(handoff->ioe_sc, 133);

    auto update = decodeAs<JobInfoUpdate>(*page->jobs.at("1").info);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->msg, "update complete");
}

TEST(JobInfoScrub, DecodingRules)
{
    struct Case {
        const char* text;
        bool decodes;
    };
    // A missing or null member is fine, but a member of the wrong type fails the whole record.
    // Numbers must be whole, so 1000.0 passes and 1.5 does not. The devices map is more lenient:
    // it must be an object, yet an entry in it that does not fit is dropped and the rest is kept.
    const Case cases[] = {
        {R"([1, 2])", false},
        {R"("scrub")", false},
        {R"(12)", false},
        {R"({})", true},
        {R"({"live": null, "todo": null, "type": null, "devices": null})", true},
        {R"({"type": "none"})", true},
        {R"({"type": "None"})", false},
        {R"({"type": "RESILVER"})", false},
        {R"({"type": "inactive"})", false},
        {R"({"type": 0})", false},
        {R"({"live": 1.5})", false},
        {R"({"todo": "250"})", false},
        {R"({"live": 1000.0})", true},
        {R"({"devices": ["ssd0"]})", false},
        {R"({"devices": "ssd0"})", false},
        {R"({"devices": {}})", true},
        {R"({"devices": {"ssd0": 1, "ssd1": null, "ssd2": "restripe"}})", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bool(details<JobInfoScrub>(c.text)), c.decodes) << c.text;

    // The text on the wire is "none"; the enumerator's name "inactive" is refused in the table
    // above.
    auto inactive = details<JobInfoScrub>(R"({"type": "none"})");
    ASSERT_TRUE(inactive);
    EXPECT_EQ(inactive->type, JobInfoScrubType::inactive);
    EXPECT_FALSE(inactive->devices);

    auto empty = details<JobInfoScrub>(R"({"devices": {}})");
    ASSERT_TRUE(empty);
    // An empty devices object is present and empty, unlike the missing one just before.
    ASSERT_TRUE(empty->devices);
    EXPECT_TRUE(empty->devices->devices.empty());

    auto mixed = details<JobInfoScrub>(R"({"devices": {"ssd0": 1, "ssd1": null, "ssd2": "restripe"}})");
    ASSERT_TRUE(mixed);
    // The number and the null are dropped, and ssd2 alone remains.
    EXPECT_EQ(mixed->devices->devices,
              (std::map<std::string, JobInfoScrubType>{{"ssd2", JobInfoScrubType::restripe}}));
}

TEST(JobInfoScrub, NumbersAreWholeAndExact)
{
    // Integers inside a job's details stay exact beyond 2^53.
    auto big = details<JobInfoScrub>(R"({"live": 9007199254740993, "todo": 9007199254740993})");
    ASSERT_TRUE(big);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Had the value passed through one,
    // it would come back as 9007199254740992.
    EXPECT_EQ(big->live, 9007199254740993);
    EXPECT_EQ(big->fractionDone(), 0.0);

    // The fifth text holds 2^63, one more than an int64_t can take; it has to fail and not wrap to
    // a negative number.
    const char* failing[] = {
        R"({"ioe_sct": 1, "ioe_sc": 2.5})",
        R"({"ioe_sct": "1"})",
        R"({"name": 1})",
        R"({"desc": []})",
        R"({"ioe_sc": 9223372036854775808})",
        R"(["handoff"])",
    };
    for (const char* text : failing)
        EXPECT_FALSE(details<JobInfoHandoff>(text)) << text;
    EXPECT_FALSE(details<JobInfoUpdate>(R"({"msg": 1})"));
    EXPECT_FALSE(details<JobInfoUpdate>(R"("done")"));
    // Keys that the record does not list are ignored whatever their type, and a handoff without an
    // error leaves both codes empty.
    auto noError = details<JobInfoHandoff>(R"({"name": "h", "MSG": 1})");
    ASSERT_TRUE(noError);
    EXPECT_FALSE(noError->ioe_sct || noError->ioe_sc);
}

TEST(JobInfoScrub, ProgressNeedsLiveAboveZero)
{
    struct Case {
        std::optional<int64_t> live, todo;
        std::optional<double> done;
    };
    const Case cases[] = {
        {1000, 250, 0.75}, {1000, 0, 1.0}, {1000, 1000, 0.0}, {0, 0, std::nullopt},
        {-5, 1, std::nullopt}, {std::nullopt, 250, std::nullopt}, {1000, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        JobInfoScrub s{c.live, c.todo, std::nullopt, std::nullopt};
        // Both sides are optionals, so an expected nullopt matches only an empty result and not
        // 0.0.
        EXPECT_EQ(s.fractionDone(), c.done);
    }
}

TEST(JobInfoScrubType, TextsAndDisplayTexts)
{
    struct Case {
        JobInfoScrubType type;
        const char* raw;
        const char* shown;
    };
    const Case cases[] = {
        {JobInfoScrubType::inactive, "none", "No scrub active"},
        {JobInfoScrubType::refresh, "refresh", "Refreshing media to detect and fix latent errors"},
        {JobInfoScrubType::restripe, "restripe", "Restriping data to avoid failed or missing SSDs"},
        {JobInfoScrubType::resilver, "resilver", "Resilvering data onto spare or recovered SSDs"},
    };
    for (const auto& c : cases) {
        // rawValue and jobInfoScrubType are inverses over these four types. The display text is
        // separate and is not parsed back.
        EXPECT_EQ(quiven::rawValue(c.type), c.raw);
        EXPECT_EQ(quiven::jobInfoScrubType(c.raw), c.type);
        EXPECT_EQ(quiven::localizedDescription(c.type), c.shown);
    }
    // Parsing takes only the exact raw text, neither an enumerator's name nor another letter case.
    EXPECT_FALSE(quiven::jobInfoScrubType("inactive"));
    EXPECT_FALSE(quiven::jobInfoScrubType("Refresh"));
}

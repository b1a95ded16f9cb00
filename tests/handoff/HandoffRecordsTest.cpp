// The hand-over records: the arguments as the commands send them, this host's side of a
// hand-over, the job's log page as the device writes it, its time limit, the configuration and
// id of a hand-over, and the error of a job that ended with a status.
#include "deviceapi/LocalizedError.h"
#include "handoff/HandoffArguments.h"
#include "handoff/HandoffConfig.h"
#include "handoff/HandoffError.h"
#include "handoff/LogHandoff.h"
#include "platform/iokit/IOKit.h"
#include "platform/oslog/OSLog.h"
#include "sim/server/Harness.h"

#include "driver/nvme_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

using namespace quiven;

namespace {

// Tests the plain records behind a hand-over without running one: arguments to and from JSON, the
// choice of this host's controller, the time limit, the configuration with its id, and the text
// and retry rule of a failure. Most tests are tables, one row per input with the result expected.
// The tests about who this host is start a simulated device, because that answer comes from the
// storage driver and changes when the driver is absent.
TEST(HandoffArguments, EncodedBufferIsPageAlignedExactlyTheTextAndLeavesOutWhatIsAbsent)
{
    HandoffArguments args{HandoffArg{HandoffType::push, 3, "90s", std::nullopt}, HandoffHost{1, "host-a", std::nullopt},
                          std::nullopt};
    auto buffer = args.encodedBuffer();
    ASSERT_TRUE(buffer);
    const std::string text = R"({"arg":{"type":"push","nsid":3,"time":"90s"},"src":{"cntlid":1,"hostid":"host-a"}})";
    // The buffer starts on a page boundary, but its size is the length of the text, neither
    // rounded up to a page nor counting a closing zero.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->data()) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
    ASSERT_EQ(buffer->size(), text.size());
    EXPECT_EQ(std::string(static_cast<const char*>(buffer->data()), buffer->size()), text);

    // These bytes are not UTF-8, so there is no buffer at all rather than one with damaged text.
    args.src->hostname = std::string("\xff\xfe");
    EXPECT_FALSE(args.encodedBuffer());
}

TEST(HandoffArguments, LocalControllerIDIsThisHostsSide)
{
    const HandoffHost a{1, "host-a", "A"}, b{2, "host-b", "B"};
    struct Row {
        std::optional<HandoffHost> src, dst;
        std::optional<std::string> host;
        uint16_t cntlid;
    };
    // Zero means that no side was found. Both host ids must be present even if the matching side
    // is complete, and the controller number must be there and fit 16 bits: 70000 is over 65535,
    // and cutting it down would name controller 4464.
    const std::vector<Row> rows = {
        {a, b, "host-a", 1},
        {a, b, "host-b", 2},
        {a, b, "host-c", 0},
        {a, b, std::nullopt, 0},
        {a, HandoffHost{2, std::nullopt, "B"}, "host-a", 0},
        {HandoffHost{1, std::nullopt, "A"}, b, "host-b", 0},
        {a, std::nullopt, "host-a", 0},
        {HandoffHost{std::nullopt, "host-a", "A"}, b, "host-a", 0},
        {HandoffHost{70000, "host-a", "A"}, b, "host-a", 0},
    };
    // The extra brackets keep the commas inside the braces from splitting the macro's arguments.
    for (const auto& row : rows)
        EXPECT_EQ((HandoffArguments{std::nullopt, row.src, row.dst}.localControllerID(row.host)), row.cntlid);
}

TEST(HandoffArguments, ThisHostIsTheStorageDriversHost)
{
    auto harness = sim::Harness::start();
    auto info = platform::iokit::IODriverInfo();
    ASSERT_TRUE(info);
    // The destination has the driver's own host id, hence controller 4. The same object gives 0
    // once the harness is gone, so the host id is looked up at each call and not stored.
    HandoffArguments args{std::nullopt, HandoffHost{1, "elsewhere", "E"}, HandoffHost{4, info->hostid, "here"}};
    EXPECT_EQ(args.localControllerID(), 4);
    harness.reset();
    EXPECT_EQ(args.localControllerID(), 0);
}

TEST(LogHandoff, DecodesTheJobLogPage)
{
    auto log = json::decode<LogHandoff>(
        R"({"arg":{"type":"take","nsid":2,"time":"500ms","api":1},"src":{"cntlid":1,"hostid":"h1","hostname":"one"},)"
        R"("dst":{"cntlid":3,"hostid":"h2"},"fsm":3,"job":7,"log":247})");
    ASSERT_TRUE(log) << log.error().describe();
    EXPECT_EQ(log->arg, (HandoffArg{HandoffType::take, 2, "500ms", 1}));
    EXPECT_EQ(log->src, (HandoffHost{1, "h1", "one"}));
    EXPECT_EQ(log->dst, (HandoffHost{3, "h2", std::nullopt}));
    EXPECT_EQ(log->fsm, 3);
    EXPECT_EQ(log->job, 7);
    EXPECT_EQ(log->log, 247);
    // Every field may be absent: an empty object decodes to the default record.
    EXPECT_EQ(json::decode<LogHandoff>("{}"), LogHandoff{});
    EXPECT_FALSE(json::decode<LogHandoff>(R"({"arg":{"type":"give"}})"));
}

TEST(LogHandoff, StrictKindsFailTheWholeDocument)
{
    // Null counts as absent and unknown keys are passed over, but a value of the wrong kind fails
    // the whole document. The kinds are matched by case, so "Push" is refused, and a number too
    // large for the field is refused too, not wrapped.
    struct Row {
        const char* text;
        bool decodes;
    } rows[] = {
        {R"({"arg":{"type":null,"nsid":1}})", true},
        {R"({"arg":{"nsid":1},"extra":[1,2],"src":{"hostid":"h","more":true}})", true},
        {R"({"job":"7"})", false},
        {R"({"job":1.5})", false},
        {R"({"job":18446744073709551615})", false},
        {R"({"arg":{"type":"Push"}})", false},
        {R"({"arg":[]})", false},
        {R"({"src":{"hostid":5}})", false},
        {R"({"arg":{"time":90}})", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(json::decode<LogHandoff>(row.text).has_value(), row.decodes) << row.text;
    auto absentType = json::decode<LogHandoff>(R"({"arg":{"type":null,"nsid":1}})");
    ASSERT_TRUE(absentType);
    EXPECT_FALSE(absentType->arg->type);
}

TEST(HandoffArguments, TheKillDocumentHoldsOnlyTheSourceController)
{
    HandoffArguments kill{std::nullopt, HandoffHost{3, std::nullopt, std::nullopt}, std::nullopt};
    auto buffer = kill.encodedBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(std::string(static_cast<const char*>(buffer->data()), buffer->size()), R"({"src":{"cntlid":3}})");
    // Nothing set still makes a valid document, the two characters "{}".
    auto empty = HandoffArguments{}.encodedBuffer();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 2u);
}

TEST(HandoffArg, TimeInNanoseconds)
{
    // Digits followed directly by s, ms or us; anything else gives no limit. Leading zeros are
    // harmless, so "007s" is 7 s. The largest whole number of seconds is 18446744073, since one
    // more times 1'000'000'000 is beyond 64 bits.
    struct Row {
        std::optional<std::string> time;
        std::optional<uint64_t> nanoseconds;
    } rows[] = {
        {"30s", 30'000'000'000},
        {"250ms", 250'000'000},
        {"500us", 500'000},
        {"0s", 0},
        {"007s", 7'000'000'000},
        {"90s", 90'000'000'000},
        {"18446744073s", 18'446'744'073'000'000'000u},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"30", std::nullopt},
        {"s", std::nullopt},
        {"30S", std::nullopt},
        {"30 s", std::nullopt},
        {"30sec", std::nullopt},
        {"30ns", std::nullopt},
        {"1.5s", std::nullopt},
        {"-5s", std::nullopt},
        {"+5s", std::nullopt},
        // Numeric to Unicode but no ASCII digit: the digits end after them and fail as a number.
        {"\u0663\u0660s", std::nullopt},
        {"3\u00B2s", std::nullopt},
        {"\u00BDs", std::nullopt},
        // Beyond 64 bits, before or after the unit's factor: no limit (our choice for the latter).
        {"18446744073709551616us", std::nullopt},
        {"18446744073709551615us", std::nullopt},
        {"18446744074s", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ((HandoffArg{std::nullopt, std::nullopt, row.time, std::nullopt}.timeInNanoseconds()), row.nanoseconds)
            << row.time.value_or("(none)");
}

TEST(HandoffConfig, IdNamesTheHostThatDescribedIt)
{
    // Hyphens and brackets inside host ids go into the id as they are, so it can be compared but
    // not split back into its parts. The describing host belongs to it: the same take seen from B
    // is a different id.
    const HandoffConfig take{HandoffType::take, "A", "B", "F", "N", "A"};
    EXPECT_EQ(take.id(), "(current:A)-F-N-take-A-B");
    HandoffConfig elsewhere = take;
    elsewhere.currentHostId = "B";
    EXPECT_NE(elsewhere.id(), take.id());
    EXPECT_EQ((HandoffConfig{HandoffType::share, "H1", "H2", "F", "N", "H1"}.id()), "(current:H1)-F-N-share-H1-H2");
    // Nothing is escaped.
    EXPECT_EQ((HandoffConfig{HandoffType::pull, "a-b", "", "F", "N", ")"}.id()), "(current:))-F-N-pull-a-b-");
    // The container and host names are for display and leave the id unchanged.
    const HandoffSessionMetadata metadata{"Projects", "here", "studio", take};
    EXPECT_EQ(metadata.id(), take.id());
}

TEST(HandoffConfig, FromArgumentsNeedsTheKindAndBothHostIds)
{
    auto harness = sim::Harness::start();
    auto info = platform::iokit::IODriverInfo();
    ASSERT_TRUE(info);
    const HandoffArg arg{HandoffType::pull, 3, "90s", 1};
    const HandoffHost src{1, "H1", "one"}, dst{2, "H2", "two"};
    struct Row {
        HandoffArguments args;
        const char* logged;  // none: a configuration
    } rows[] = {
        {{arg, src, dst}, nullptr},
        {{std::nullopt, src, dst}, "HandoffManager: missing handoff type"},
        {{HandoffArg{std::nullopt, 3, std::nullopt, std::nullopt}, src, dst}, "HandoffManager: missing handoff type"},
        {{arg, HandoffHost{1, std::nullopt, "one"}, dst}, "HandoffManager: missing handoff host id"},
        {{arg, src, std::nullopt}, "HandoffManager: missing handoff host id"},
        {{arg, std::nullopt, std::nullopt}, "HandoffManager: missing handoff host id"},
    };
    for (const Row& row : rows) {
        // A fresh capture for each row, so the single record expected below is that row's own. Two
        // missing host ids are still reported once.
        platform::oslog::ScopedCapture log;
        auto config = HandoffConfig::fromArguments(row.args, "F", "N");
        if (!row.logged) {
            ASSERT_TRUE(config);
            // The current host comes from the driver, not from the arguments: neither H1 nor H2 is
            // this host, and the configuration is made all the same.
            EXPECT_EQ(*config, (HandoffConfig{HandoffType::pull, "H1", "H2", "F", "N", info->hostid}));
            continue;
        }
        EXPECT_FALSE(config);
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].message, row.logged);
        EXPECT_EQ(log.records()[0].type, platform::oslog::Type::Error);
    }
    EXPECT_EQ(handoffCurrentHostID(), info->hostid);
}

TEST(HandoffConfig, WithoutTheStorageDriverThisHostIsUnknown)
{
    sim::Harness::Options o;
    // The simulated device runs, but with its driver marked as not loaded, so the host id cannot
    // be had.
    o.scenario = sim::loadScenario(sim::scenarioPath());
    (*o.scenario)["kext"] = {{"loaded", false}};
    auto harness = sim::Harness::start(o);
    ASSERT_TRUE(harness);
    EXPECT_EQ(handoffCurrentHostID(), "unknown");
    auto config = HandoffConfig::fromArguments(
        HandoffArguments{HandoffArg{HandoffType::share, 1, std::nullopt, 1}, HandoffHost{1, "A", ""}, HandoffHost{2, "B", ""}},
        "F", "N");
    // Not knowing this host is no reason to refuse: the configuration is made with "unknown" in
    // that place.
    ASSERT_TRUE(config);
    EXPECT_EQ(config->id().rfind("(current:unknown)-", 0), 0u) << config->id();
}

TEST(HandoffError, DescriptionAndRetry)
{
    const HandoffConfig push{HandoffType::push, "H1", "H2", "F", "N", "H1"};
    const HandoffSessionMetadata metadata{"Projects", "here", "studio", push};
    const std::string body = "Failed to transfer container \u201CProjects\u201D to \u201Cstudio\u201D: ";
    struct Row {
        uint8_t sct, sc;
        std::string reason;
    } rows[] = {
        {0, 25, "handoff request timed out"},
        {0, 21, "handoff request was denied"},
        {0, 7, "handoff request was canceled"},
        {0, 2, nvme_status_strerror(0, 2)},
        // Only the generic type has texts of its own.
        {1, 7, nvme_status_strerror(1, 7)},
        {9, 7, "unknown"},
    };
    // Code 7 shows that the type decides: with type 0 it is a cancel, with type 1 the driver's
    // text is used, and type 9 has no text. The casts to int make the numbers readable on failure,
    // as a uint8_t would print as a character.
    for (const Row& row : rows) {
        HandoffError error(metadata, row.sct, row.sc);
        EXPECT_EQ(error.localizedDescription(), body + row.reason) << int(row.sct) << "," << int(row.sc);
        EXPECT_EQ(LocalizedError(error).localizedDescription(), body + row.reason);
    }
    // Guards the type 1 row above: if the driver had the same wording, that row would prove
    // nothing.
    EXPECT_NE(std::string(nvme_status_strerror(1, 7)), "handoff request was canceled");

    // A retry takes three things: the kind is unshare, this host is the destination H2, and the
    // status is not zero. Type and code both count for that, so 1 with 0 can be retried and 0 with
    // 0 cannot.
    struct Retry {
        HandoffType type;
        const char* current;
        uint8_t sct, sc;
        bool retryable;
    } retries[] = {
        {HandoffType::unshare, "H2", 0, 21, true},
        {HandoffType::unshare, "H2", 0, 25, true},
        {HandoffType::unshare, "H2", 1, 0, true},
        {HandoffType::unshare, "H2", 0, 0, false},
        {HandoffType::unshare, "H1", 0, 21, false},
        {HandoffType::take, "H2", 0, 21, false},
        {HandoffType::share, "H2", 0, 21, false},
    };
    for (const Retry& r : retries) {
        // A copy for each row, so that no kind or host is carried over from the row before.
        HandoffSessionMetadata m = metadata;
        m.config.type = r.type;
        m.config.currentHostId = r.current;
        EXPECT_EQ(HandoffError(m, r.sct, r.sc).isRetryable(), r.retryable)
            << rawValue(r.type) << " " << r.current << " " << int(r.sct) << "," << int(r.sc);
    }
}

}  // namespace

// The hand-over records: the arguments as the commands send them, this host's side of a
// hand-over, and the job's log page as the device writes it.
#include "handoff/HandoffArguments.h"
#include "handoff/LogHandoff.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

using namespace quiven;

namespace {

TEST(HandoffArguments, EncodedBufferIsPageAlignedExactlyTheTextAndLeavesOutWhatIsAbsent)
{
    HandoffArguments args{HandoffArg{HandoffType::push, 3, "90s", std::nullopt}, HandoffHost{1, "host-a", std::nullopt},
                          std::nullopt};
    auto buffer = args.encodedBuffer();
    ASSERT_TRUE(buffer);
    const std::string text = R"({"arg":{"type":"push","nsid":3,"time":"90s"},"src":{"cntlid":1,"hostid":"host-a"}})";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->data()) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
    ASSERT_EQ(buffer->size(), text.size());
    EXPECT_EQ(std::string(static_cast<const char*>(buffer->data()), buffer->size()), text);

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
    for (const auto& row : rows)
        EXPECT_EQ((HandoffArguments{std::nullopt, row.src, row.dst}.localControllerID(row.host)), row.cntlid);
}

TEST(HandoffArguments, ThisHostIsTheStorageDriversHost)
{
    auto harness = sim::Harness::start();
    auto info = platform::iokit::IODriverInfo();
    ASSERT_TRUE(info);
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
    EXPECT_EQ(json::decode<LogHandoff>("{}"), LogHandoff{});
    EXPECT_FALSE(json::decode<LogHandoff>(R"({"arg":{"type":"give"}})"));
}

}  // namespace

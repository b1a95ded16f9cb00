#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "driver/aer_event.h"

TEST(AerEvent, EveryListedCodeHasItsKeyAndText)
{
    struct Case {
        uint32_t code;
        const char* key;
        const char* text;
    } cases[] = {
        {0x000, "aer.error.dbr", "invalid doorbell register write"},
        {0x001, "aer.error.dbv", "invalid doorbell register value"},
        {0x002, "aer.error.diag", "diagnostic self-test failed"},
        {0x003, "aer.error.pie", "persistent internal error"},
        {0x004, "aer.error.tie", "transient internal error"},
        {0x005, "aer.error.fwl", "firmware image load error"},
        {0x100, "aer.smart.media", "media reliability compromised"},
        {0x101, "aer.smart.temp", "temperature threshold exceeded"},
        {0x102, "aer.smart.spare", "available spare below threshold"},
        {0x200, "aer.notice.ns", "namespace attribute changed"},
        {0x201, "aer.notice.fw", "firmware activation starting"},
        {0x601, "aer.cmd.sc", "sanitize operation completed"},
        {0x602, "aer.cmd.scud", "sanitize w/ unexpected deallocation"},
        {0x700, "aer.qvn.ping", "host ping"},
        {0x701, "aer.qvn.job.start", "job start"},
        {0x702, "aer.qvn.job.done", "job done"},
        {0x703, "aer.qvn.job.update", "job status update"},
        {0x704, "aer.qvn.host.port.enable", "host port enable"},
        {0x705, "aer.qvn.host.port.reset", "host port reset"},
        {0x706, "aer.qvn.ctlr.port.enable", "ctlr port enable"},
        {0x707, "aer.qvn.ctlr.port.reset", "ctlr port reset"},
        {0x708, "aer.qvn.handoff.notify", "handoff notify host"},
        {0x709, "aer.qvn.handoff.confirm", "handoff confirm with host"},
        {0x70a, "aer.qvn.handoff.eject", "handoff eject namespace"},
        {0x70b, "aer.qvn.handoff.accept", "handoff accept namespace"},
        {0x70c, "aer.qvn.fm.report", "fault message report"},
        {0x70d, "aer.qvn.fm.repair", "fault message repair"},
        {0x70e, "aer.qvn.event", "device event logged"},
        {0x70f, "aer.qvn.name", "device or namespace name change"},
        {0x710, "aer.qvn.pool.close", "pool has been closed"},
        {0x711, "aer.qvn.ble.start", "bluetooth tracking has started"},
        {0x712, "aer.qvn.ble.stop", "bluetooth tracking has stopped"},
        {0x713, "aer.qvn.ble.paired", "bluetooth tracking has paired"},
        {0x714, "aer.qvn.ble.unpaired", "bluetooth tracking has unpaired"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(aer_event_name(c.code), c.key);
        EXPECT_STREQ(aer_event_text(c.code), c.text);
    }
}

TEST(AerEvent, UnlistedCodesReadAsHexadecimal)
{
    struct Case {
        uint32_t code;
        const char* name;
    } cases[] = {{0x103, "103"}, {0x1, "aer.error.dbv"} /* listed, so never "001" */, {0x6, "006"}, {0x1234, "1234"}, {0x600, "600"},
                 {0x715, "715"}, {0xFFFFFFFF, "ffffffff"}};
    for (const auto& c : cases)
        EXPECT_STREQ(aer_event_name(c.code), c.name);
    EXPECT_STREQ(aer_event_text(0x103), "unknown");
    EXPECT_STREQ(aer_event_text(0x600), "unknown");
}

TEST(AerEvent, ThreadsFormattingUnlistedCodesDoNotSeeEachOthersText)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::atomic<int> mismatches{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &mismatches, &ready] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kRounds; ++i) {
                uint32_t code = 0x800 + uint32_t(t) * 0x100 + uint32_t(i % 0x100);
                char want[16];
                snprintf(want, sizeof want, "%03x", code);
                const char* got = aer_event_name(code);
                if (std::string(got) != want)
                    mismatches.fetch_add(1);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

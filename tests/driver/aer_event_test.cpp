/*
 * Looks up event codes through aer_event_name and aer_event_text and compares what comes back.
 * Listed codes must give the key and text of their table entry. Unlisted codes must read as
 * lowercase hexadecimal with the text "unknown". The last test formats unlisted codes on several
 * threads at once, because the returned pointer leads to text the caller did not supply.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "driver/aer_event.h"

TEST(AerEvent, ListedCodesHaveTheirKeyAndText)
{
    // The first and last code of each group, and the device's own codes with dotted keys.
    struct Case {
        uint32_t code;
        const char* key;
        const char* text;
    } cases[] = {
        {0x000, "aer.error.dbr", "invalid doorbell register write"},
        {0x005, "aer.error.fwl", "firmware image load error"},
        {0x100, "aer.smart.media", "media reliability compromised"},
        {0x102, "aer.smart.spare", "available spare below threshold"},
        {0x200, "aer.notice.ns", "namespace attribute changed"},
        {0x201, "aer.notice.fw", "firmware activation starting"},
        {0x601, "aer.cmd.sc", "sanitize operation completed"},
        {0x602, "aer.cmd.scud", "sanitize w/ unexpected deallocation"},
        {0x700, "aer.qvn.ping", "host ping"},
        {0x704, "aer.qvn.host.port.enable", "host port enable"},
        {0x70c, "aer.qvn.fm.report", "fault message report"},
        {0x714, "aer.qvn.ble.unpaired", "bluetooth tracking has unpaired"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(aer_event_name(c.code), c.key);
        EXPECT_STREQ(aer_event_text(c.code), c.text);
    }
}

TEST(AerEvent, UnlistedCodesReadAsHexadecimal)
{
    // Three digits are a minimum, not a limit: 0x6 pads to "006" while 0x1234 keeps all four. 0x6,
    // 0x103, 0x600 and 0x715 each lie right beside a listed code.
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
            // Holds each thread until all eight have arrived, so that their formatting loops
            // overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kRounds; ++i) {
                // Gives each thread its own 256 codes, 0x800 to 0x8ff for thread 0 and 0xf00 to
                // 0xfff for thread 7, so another thread's text cannot pass for the expected one.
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

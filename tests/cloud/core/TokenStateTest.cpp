/*
 * Checks the holder of two tokens: an access token that can be handed out again and again, and a
 * device token that goes first and is used up by one request. After single-threaded checks of that
 * order, a race between threads shows that taking the device token is one indivisible step.
 */
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cloud/core/TokenState.h"

using namespace quiven;

TEST(TokenState, TheDeviceTokenServesOneRequest)
{
    TokenState state;
    state.updateAccessToken("access");
    state.updateDeviceToken("device");
    EXPECT_EQ(state.tokenForRequest(), "device");
    EXPECT_EQ(state.tokenForRequest(), "access");
    EXPECT_EQ(state.tokenForRequest(), "access");

    // A device token that was not yet used is replaced, not queued: "first" is never handed out.
    state.updateDeviceToken("first");
    state.updateDeviceToken("second");
    EXPECT_EQ(state.tokenForRequest(), "second");
    EXPECT_EQ(state.tokenForRequest(), "access");

    state.updateAccessToken("renewed");
    EXPECT_EQ(state.tokenForRequest(), "renewed");
}

TEST(TokenState, StartsWithWhatItIsGiven)
{
    EXPECT_EQ(TokenState().tokenForRequest(), std::nullopt);
    TokenState deviceOnly(std::nullopt, "device");
    EXPECT_EQ(deviceOnly.tokenForRequest(), "device");
    // With the device token spent and no access token there is nothing left to give.
    EXPECT_EQ(deviceOnly.tokenForRequest(), std::nullopt);
    TokenState both("access", "device");
    EXPECT_EQ(both.tokenForRequest(), "device");
    EXPECT_EQ(both.tokenForRequest(), "access");
}

TEST(TokenState, RacingThreadsNeverGetOneDeviceTokenTwice)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    TokenState state("access");
    // Holds the threads back until all eight have started, so that their loops overlap.
    std::latch start(kThreads);
    std::vector<std::vector<std::string>> handedOut(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                // Half the threads set a token and ask once, the other half only ask, so tokens are
                // replaced unseen, taken by another thread, or taken by the one that set them.
                if (t % 2 == 0)
                    state.updateDeviceToken("device-" + std::to_string(t) + "-" + std::to_string(i));
                // Each thread appends only to its own inner vector, and the outer one is not
                // resized while they run, so no lock is needed.
                handedOut[t].push_back(state.tokenForRequest().value_or("none"));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // One more answer, taken after the threads have ended, joins the count, so a device token
    // given out again here would show as well.
    handedOut[0].push_back(state.tokenForRequest().value_or("none"));

    std::map<std::string, int> counts;
    for (const auto& tokens : handedOut)
        for (const auto& token : tokens)
            ++counts[token];
    // An access token was there from the start, so no request may come away empty.
    EXPECT_EQ(counts.count("none"), 0u);
    int deviceTokens = 0;
    for (const auto& [token, count] : counts) {
        if (token == "access")
            continue;
        // The name holds thread and round, so each token is set once and a count of 2 means it was
        // handed out twice.
        EXPECT_EQ(count, 1) << token;
        ++deviceTokens;
    }
    EXPECT_GT(deviceTokens, 0);
    // Four of the eight threads set tokens, 4 * 2000 = 8000 at most; those replaced before use are
    // missing from the count.
    EXPECT_LE(deviceTokens, kThreads / 2 * kRounds);
    EXPECT_EQ(state.tokenForRequest(), "access");
}

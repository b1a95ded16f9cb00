// Waits on a condition, never a fixed time: the condition is asked again a step at a time until it
// holds or the limit has passed. The tests' one way to wait for what another thread or process
// does (scripts/check-test-waits.sh fails on a sleep of its own in a test).
#pragma once

#include <chrono>
#include <thread>

namespace quiven::test {

// Whether `done` holds, at the latest once `limit` has passed (it is asked once more then).
template <class Done>
bool waitUntil(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
               std::chrono::milliseconds step = std::chrono::milliseconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace quiven::test

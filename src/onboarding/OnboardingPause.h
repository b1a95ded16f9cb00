// The onboarding manager's pauses: they resume on the main thread once a clock of the manager's
// time source has reached the deadline, so tests drive them with a manual clock. A pause handed
// a wake also resumes as soon as the wake is rung, so that a check whose screen went does not
// linger until its deadline.
#pragma once

#include "driverclient/CompletionAwaiter.h"
#include "platform/dispatch/TimeSource.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace quiven {

// Cuts short the pauses it is handed: the one waiting resumes at once and any later one does not
// wait at all. Main thread only.
class OnboardingPauseWake {
public:
    void wake()
    {
        woken_ = true;
        if (auto resume = std::exchange(armed_, nullptr))
            resume();
    }
    bool isWoken() const { return woken_; }
    // The pause now waiting (replacing an earlier one, which has resumed by then).
    void arm(std::function<void()> resume) { armed_ = std::move(resume); }

private:
    bool woken_ = false;
    std::function<void()> armed_;
};

inline CompletionAwaiter<void> pauseUntil(std::shared_ptr<const platform::dispatch::TimeSource> source,
                                          platform::dispatch::TimeBase base, std::chrono::nanoseconds deadline,
                                          std::shared_ptr<OnboardingPauseWake> wake = {})
{
    return CompletionAwaiter<void>("onboarding pause", [source = std::move(source), base, deadline,
                                                        wake = std::move(wake)](ErrorCompletion done) {
        // The clock and the wake may both answer: only the first resumes.
        auto once = std::make_shared<std::atomic<bool>>(false);
        auto resume = [once, done = std::move(done)] {
            if (!once->exchange(true))
                done(std::nullopt);
        };
        if (wake) {
            if (wake->isWoken()) {
                resume();
                return;
            }
            wake->arm(resume);
        }
        source->callAt(base, deadline, std::move(resume));
    });
}

}  // namespace quiven

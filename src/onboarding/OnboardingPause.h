// The onboarding manager's pauses: they resume on the main thread once a clock of the manager's
// time source has reached the deadline, so tests drive them with a manual clock.
#pragma once

#include "driverclient/CompletionAwaiter.h"
#include "platform/dispatch/TimeSource.h"

#include <chrono>
#include <memory>

namespace quiven {

inline CompletionAwaiter<void> pauseUntil(std::shared_ptr<const platform::dispatch::TimeSource> source,
                                          platform::dispatch::TimeBase base, std::chrono::nanoseconds deadline)
{
    return CompletionAwaiter<void>("onboarding pause", [source = std::move(source), base, deadline](ErrorCompletion done) {
        source->callAt(base, deadline, [done = std::move(done)] { done(std::nullopt); });
    });
}

}  // namespace quiven

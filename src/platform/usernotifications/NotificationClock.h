// The time base of the notification centre's triggers: the steady clock, or a clock that a test
// moves by hand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::usernotifications {

class NotificationClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~NotificationClock() = default;
    virtual TimePoint now() const = 0;
    // Calls `wake` once, on any thread, when the clock has reached the deadline.
    virtual void wakeAt(TimePoint deadline, std::function<void()> wake) = 0;
};

// The steady clock; wakes come from the dispatch timer wheel.
std::shared_ptr<NotificationClock> systemNotificationClock();

// Stands still until advanced; a wake whose deadline has been reached runs on the thread that
// advances the clock (or at once, on the caller's thread, when it is already due).
class ManualNotificationClock : public NotificationClock {
public:
    explicit ManualNotificationClock(TimePoint start = TimePoint{});
    TimePoint now() const override;
    void wakeAt(TimePoint deadline, std::function<void()> wake) override;
    void advance(std::chrono::steady_clock::duration by);

private:
    mutable std::mutex mutex_;
    TimePoint now_;
    std::vector<std::pair<TimePoint, std::function<void()>>> wakes_;
};

}  // namespace platform::usernotifications

/*
 * Gives the notification triggers their time, either from the steady clock or from a clock that
 * moves only when told. The first hands each wake to a dispatch queue; the second keeps waiting
 * wakes in a list under a mutex and runs them itself. It releases the mutex before a wake runs, so
 * the wake may call back into the clock.
 */
#include "platform/usernotifications/NotificationClock.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/Immortal.h"

#include <algorithm>

namespace platform::usernotifications {

namespace {

class SystemClock : public NotificationClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void wakeAt(TimePoint deadline, std::function<void()> wake) override
    {
        dispatch::Queue::global(dispatch::QoS::Utility).asyncAt(deadline, std::move(wake));
    }
};

}  // namespace

std::shared_ptr<NotificationClock> systemNotificationClock()
{
    // Reached from the pool's threads: never destroyed.
    static const platform::oslog::Immortal<std::shared_ptr<NotificationClock>> clock(std::make_shared<SystemClock>());
    return *clock;
}

ManualNotificationClock::ManualNotificationClock(TimePoint start) : now_(start) {}

NotificationClock::TimePoint ManualNotificationClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualNotificationClock::wakeAt(TimePoint deadline, std::function<void()> wake)
{
    {
        std::lock_guard lock(mutex_);
        // A deadline equal to the current time counts as reached, here and in advance.
        if (deadline > now_) {
            wakes_.emplace_back(deadline, std::move(wake));
            return;
        }
    }
    wake();
}

void ManualNotificationClock::advance(std::chrono::steady_clock::duration by)
{
    std::vector<std::pair<TimePoint, std::function<void()>>> due;
    {
        std::lock_guard lock(mutex_);
        now_ += by;
        // Due wakes leave the list before they run: at 0 with deadlines 3, 1 and 5, advancing by 4
        // takes out 3 and 1 and keeps 5.
        auto firstLater = std::stable_partition(wakes_.begin(), wakes_.end(),
                                                [&](const auto& w) { return w.first <= now_; });
        due.assign(std::make_move_iterator(wakes_.begin()), std::make_move_iterator(firstLater));
        wakes_.erase(wakes_.begin(), firstLater);
    }
    // Equal deadlines keep the order in which they were added.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [deadline, wake] : due)
        wake();
}

}  // namespace platform::usernotifications

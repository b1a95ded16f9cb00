/*
 * Runs the supplied update check on a repeating wall-clock timer and, on request, once after a
 * short delay. Both kinds of timer fire on the main queue and end in runUpdateCheck(), which
 * records the time when the check reports completion. The last check time comes in from the caller
 * and only shapes the first deadline.
 */
#include "apps/status/UpdateCheckSchedule.h"

#include "foundation/preferences/Preferences.h"

#include <cmath>

namespace quiven::status {

namespace dispatch = platform::dispatch;

UpdateCheckSchedule::UpdateCheckSchedule(Check check, std::shared_ptr<const dispatch::TimeSource> clock)
    : check_(std::move(check)), clock_(clock ? std::move(clock) : dispatch::TimeSource::system())
{
}

UpdateCheckSchedule::~UpdateCheckSchedule() { cancel(); }

UpdateCheckSchedule::Date UpdateCheckSchedule::firstDeadline(Date now, std::optional<Date> lastCheck)
{
    Date deadline = now + retryDelay;
    if (lastCheck) {
        const Date next = *lastCheck + period;
        // With a last check at T, a call before T + period waits until then; a later one, or one
        // with no last check, waits only retryDelay.
        if (now < next)
            deadline = next;
    }
    const double seconds = std::chrono::duration<double>(deadline.time_since_epoch()).count();
    // Rounded to whole seconds: 1000.6 s after the epoch becomes 1001 s.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(static_cast<int64_t>(std::round(seconds)))));
}

void UpdateCheckSchedule::checkForUpdatesSoon()
{
    // Soon checks that have run are dropped here, so the list holds only the pending ones.
    std::erase_if(soonTimers_, [](const auto& timer) { return timer->isCancelled(); });
    auto timer = std::make_unique<dispatch::Timer>(dispatch::Queue::main(), clock_);
    // The handlers hold this as a plain pointer; the weak reference turns a late firing into a
    // no-op once alive_ is gone.
    std::weak_ptr<Alive> weak = alive_;
    dispatch::Timer* raw = timer.get();
    timer->setHandler([this, weak, raw] {
        if (!weak.lock())
            return;
        // Cancelled but not erased: erasing would destroy the timer while its own handler runs.
        // The next call to checkForUpdatesSoon() or cancel() removes it.
        raw->cancel();
        runUpdateCheck();
    });
    timer->schedule(soonDelay);
    timer->resume();
    soonTimers_.push_back(std::move(timer));
}

void UpdateCheckSchedule::scheduleUpdateTimer(bool enabled, std::optional<Date> lastCheck)
{
    // Enabling again while the timer exists changes nothing, so a new lastCheck takes effect only
    // after disabling first.
    if (enabled && !updateTimer_) {
        const Date deadline = firstDeadline(clock_->wallNow(), lastCheck);
        updateTimer_ = std::make_unique<dispatch::Timer>(dispatch::Queue::main(), clock_);
        std::weak_ptr<Alive> weak = alive_;
        updateTimer_->setHandler([this, weak] {
            if (weak.lock())
                runUpdateCheck();
        });
        updateTimer_->scheduleWall(deadline, period, std::chrono::seconds(0));
        updateTimer_->resume();
    } else if (!enabled && updateTimer_) {
        updateTimer_->cancel();
        updateTimer_.reset();
    }
}

void UpdateCheckSchedule::runUpdateCheck()
{
    if (!check_)
        return;
    // The check may finish on a background queue; the time is written on the main queue.
    check_([clock = clock_] {
        dispatch::Queue::main().async(
            [clock] { Preferences::quivenLastUpdateCheck().setWrappedValue(clock->wallNow()); });
    });
}

void UpdateCheckSchedule::cancel()
{
    if (updateTimer_) {
        updateTimer_->cancel();
        updateTimer_.reset();
    }
    for (auto& timer : soonTimers_)
        timer->cancel();
    soonTimers_.clear();
}

}  // namespace quiven::status

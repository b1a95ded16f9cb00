// When the status application looks for updates by itself: a check 5 s after it is asked for
// (at launch, after a change of the attached devices), and a daily timer while automatic checks
// are enabled. The daily timer runs on the wall clock, so a deadline that passed while the
// machine slept fires once at wake. After every finished check the time of the check is stored
// in `quivenLastUpdateCheck`, which the next schedule counts from.
#pragma once

#include "platform/defaults/Value.h"
#include "platform/dispatch/Dispatch.h"

#include <functional>
#include <memory>
#include <optional>

namespace quiven::status {

class UpdateCheckSchedule {
public:
    using Date = platform::defaults::Date;
    // One update check; it calls `finished` exactly once, from any queue, when it has ended.
    using Check = std::function<void(std::function<void()> finished)>;

    static constexpr std::chrono::seconds soonDelay{5};
    static constexpr std::chrono::seconds retryDelay{60};
    static constexpr std::chrono::seconds period{86400};

    // Timers run on the main queue and read the given clocks (the machine's when none).
    explicit UpdateCheckSchedule(Check check, std::shared_ptr<const platform::dispatch::TimeSource> clock = nullptr);
    ~UpdateCheckSchedule();
    UpdateCheckSchedule(const UpdateCheckSchedule&) = delete;
    UpdateCheckSchedule& operator=(const UpdateCheckSchedule&) = delete;

    // Main queue. One check 5 s from now (monotonic time), whatever the daily setting says;
    // every call gives its own check.
    void checkForUpdatesSoon();
    // Main queue. Enabled without a timer: the timer first fires at firstDeadline(now,
    // lastCheck), then every 86400 s. Disabled: a running timer is cancelled. Enabled with a
    // timer running: the timer keeps its schedule.
    void scheduleUpdateTimer(bool enabled, std::optional<Date> lastCheck);
    // Main queue. One check now; its end stores the time in `quivenLastUpdateCheck`.
    void runUpdateCheck();
    // Cancels the daily timer and the soon checks not yet run (at shutdown).
    void cancel();

    bool hasTimer() const { return static_cast<bool>(updateTimer_); }

    // A day after the last check while that is still ahead of now, else 60 s from now; whole
    // seconds (halves away from zero), as the wall-clock timer takes them.
    static Date firstDeadline(Date now, std::optional<Date> lastCheck);

private:
    struct Alive {};
    Check check_;
    std::shared_ptr<const platform::dispatch::TimeSource> clock_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::unique_ptr<platform::dispatch::Timer> updateTimer_;
    std::vector<std::unique_ptr<platform::dispatch::Timer>> soonTimers_;
};

}  // namespace quiven::status

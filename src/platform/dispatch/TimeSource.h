// The clocks a timer reads, and the waits on them. Three bases:
// - wall: the calendar time (CLOCK_REALTIME); it may be set, and it runs on while the machine
//   sleeps, so a deadline on it that passed during a sleep falls due at wake;
// - monotonic: never set, stops while the machine sleeps (CLOCK_MONOTONIC, the Clock of the
//   queues);
// - continuous: never set, runs on through sleep (CLOCK_BOOTTIME).
// The system source reads the machine's clocks; ManualTimeSource moves only when a test says so,
// so that timers are driven without waiting for real time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform::dispatch {

enum class TimeBase { Wall, Monotonic, Continuous };

class TimeSource {
public:
    using Fire = std::function<void()>;

    virtual ~TimeSource() = default;
    // Time since the base's epoch: the Unix epoch for the wall clock, the Clock's for monotonic
    // time, the boot for continuous time.
    virtual std::chrono::nanoseconds now(TimeBase base) const = 0;
    std::chrono::system_clock::time_point wallNow() const;
    // Blocks the calling thread until this much continuous time has passed.
    virtual void sleepFor(std::chrono::nanoseconds duration) const = 0;
    // Calls `fire` once, on a thread of the source's, when now(base) has reached the deadline
    // (at once when it has already). Fire must not block: it hands its work to a queue.
    virtual void callAt(TimeBase base, std::chrono::nanoseconds deadline, Fire fire) const = 0;

    // The machine's clocks. Its thread sleeps until the earliest deadline, on a timer of that
    // deadline's own clock: a wall clock that is set wakes it to look again, and a continuous
    // deadline counts the time the machine slept. Nothing wakes it while nothing falls due.
    static std::shared_ptr<const TimeSource> system();
};

class ManualTimeSource : public TimeSource {
public:
    // Starts with the wall clock at `wall` and the other two clocks at one hour.
    explicit ManualTimeSource(std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point(
                                  std::chrono::seconds(1'700'000'000)));

    std::chrono::nanoseconds now(TimeBase base) const override;
    void sleepFor(std::chrono::nanoseconds duration) const override;
    void callAt(TimeBase base, std::chrono::nanoseconds deadline, Fire fire) const override;

    // Every clock moves on; what falls due fires in the calling thread, in deadline order.
    void advance(std::chrono::nanoseconds duration);
    // The machine sleeps this long: wall and continuous time move on, monotonic time does not.
    void suspend(std::chrono::nanoseconds duration);
    // The wall clock is set (forwards or backwards).
    void setWall(std::chrono::system_clock::time_point wall);
    // Calls waiting for their deadline.
    size_t pendingCalls() const;

private:
    struct Pending {
        TimeBase base;
        Fire fire;
    };
    void fireDue();

    mutable std::mutex mutex_;
    mutable std::condition_variable moved_;
    std::chrono::nanoseconds wall_, monotonic_, continuous_;
    mutable std::multimap<std::pair<int, std::chrono::nanoseconds>, Pending> pending_;
};

}  // namespace platform::dispatch

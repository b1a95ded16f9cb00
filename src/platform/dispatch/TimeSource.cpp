#include "platform/dispatch/TimeSource.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>
#include <vector>

namespace platform::dispatch {

using std::chrono::nanoseconds;

namespace {

nanoseconds read(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}

clockid_t clockOf(TimeBase base)
{
    switch (base) {
    case TimeBase::Wall: return CLOCK_REALTIME;
    case TimeBase::Monotonic: return CLOCK_MONOTONIC;
    case TimeBase::Continuous: return CLOCK_BOOTTIME;
    }
    return CLOCK_MONOTONIC;
}

// One thread that fires the calls of the machine's clocks when they fall due. A monotonic
// deadline is waited for exactly (the condition variable's clock is the monotonic one); the
// other two clocks are read again at least once a second, since a wait on the monotonic clock
// neither sees a wall clock being set nor counts the time the machine slept.
class SystemTimeSource final : public TimeSource {
public:
    nanoseconds now(TimeBase base) const override { return read(clockOf(base)); }

    void sleepFor(nanoseconds duration) const override
    {
        const nanoseconds until = read(CLOCK_BOOTTIME) + duration;
        timespec ts{};
        ts.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(until).count();
        ts.tv_nsec = (until - std::chrono::seconds(ts.tv_sec)).count();
        while (clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }

    void callAt(TimeBase base, nanoseconds deadline, Fire fire) const override
    {
        std::lock_guard lock(mutex_);
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        pending_[static_cast<int>(base)].emplace(deadline, std::move(fire));
        cv_.notify_one();
    }

private:
    void run() const
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::vector<Fire> due;
            nanoseconds wait = std::chrono::hours(24);
            for (int b = 0; b < 3; ++b) {
                auto& calls = pending_[b];
                if (calls.empty())
                    continue;
                const nanoseconds now = read(clockOf(static_cast<TimeBase>(b)));
                while (!calls.empty() && calls.begin()->first <= now) {
                    due.push_back(std::move(calls.begin()->second));
                    calls.erase(calls.begin());
                }
                if (calls.empty())
                    continue;
                nanoseconds left = calls.begin()->first - now;
                if (static_cast<TimeBase>(b) != TimeBase::Monotonic)
                    left = std::min<nanoseconds>(left, std::chrono::seconds(1));
                wait = std::min(wait, left);
            }
            if (!due.empty()) {
                lock.unlock();
                for (auto& f : due)
                    f();
                lock.lock();
                continue;
            }
            cv_.wait_for(lock, wait);
        }
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    mutable std::multimap<nanoseconds, Fire> pending_[3];
    mutable bool started_ = false;
};

}  // namespace

std::chrono::system_clock::time_point TimeSource::wallNow() const
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(now(TimeBase::Wall)));
}

std::shared_ptr<const TimeSource> TimeSource::system()
{
    // Reached from pool threads and the firing thread until the very end: never destroyed.
    static const auto* source = new std::shared_ptr<const TimeSource>(std::make_shared<SystemTimeSource>());
    return *source;
}

ManualTimeSource::ManualTimeSource(std::chrono::system_clock::time_point wall)
    : wall_(wall.time_since_epoch()), monotonic_(std::chrono::hours(1)), continuous_(std::chrono::hours(1))
{
}

nanoseconds ManualTimeSource::now(TimeBase base) const
{
    std::lock_guard lock(mutex_);
    switch (base) {
    case TimeBase::Wall: return wall_;
    case TimeBase::Monotonic: return monotonic_;
    case TimeBase::Continuous: return continuous_;
    }
    return monotonic_;
}

void ManualTimeSource::sleepFor(nanoseconds duration) const
{
    std::unique_lock lock(mutex_);
    const nanoseconds until = continuous_ + duration;
    moved_.wait(lock, [&] { return continuous_ >= until; });
}

void ManualTimeSource::callAt(TimeBase base, nanoseconds deadline, Fire fire) const
{
    {
        std::lock_guard lock(mutex_);
        const nanoseconds now = base == TimeBase::Wall ? wall_ : base == TimeBase::Monotonic ? monotonic_ : continuous_;
        if (deadline > now) {
            pending_.emplace(std::make_pair(static_cast<int>(base), deadline), Pending{base, std::move(fire)});
            return;
        }
    }
    fire();
}

void ManualTimeSource::fireDue()
{
    for (;;) {
        Fire fire;
        {
            std::lock_guard lock(mutex_);
            auto due = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) {
                const TimeBase base = p.second.base;
                const nanoseconds now =
                    base == TimeBase::Wall ? wall_ : base == TimeBase::Monotonic ? monotonic_ : continuous_;
                return p.first.second <= now;
            });
            if (due == pending_.end())
                return;
            fire = std::move(due->second.fire);
            pending_.erase(due);
        }
        fire();
    }
}

void ManualTimeSource::advance(nanoseconds duration)
{
    {
        std::lock_guard lock(mutex_);
        wall_ += duration;
        monotonic_ += duration;
        continuous_ += duration;
    }
    moved_.notify_all();
    fireDue();
}

void ManualTimeSource::suspend(nanoseconds duration)
{
    {
        std::lock_guard lock(mutex_);
        wall_ += duration;
        continuous_ += duration;
    }
    moved_.notify_all();
    fireDue();
}

void ManualTimeSource::setWall(std::chrono::system_clock::time_point wall)
{
    {
        std::lock_guard lock(mutex_);
        wall_ = wall.time_since_epoch();
    }
    moved_.notify_all();
    fireDue();
}

size_t ManualTimeSource::pendingCalls() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

}  // namespace platform::dispatch

// One outcome that several coroutines wait for. A waiter that arrives before it is set suspends
// and is resumed on the main thread once it is; a later one goes on at once. It is set once; a
// second value is dropped. Safe to use from any thread.
#pragma once

#include "platform/dispatch/Dispatch.h"

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quiven {

template <class T>
class SharedOutcome {
public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<SharedOutcome> outcome) : outcome_(std::move(outcome)) {}
        bool await_ready() const { return outcome_->isSet(); }
        bool await_suspend(std::coroutine_handle<> waiter)
        {
            std::lock_guard lock(outcome_->mutex_);
            if (outcome_->value_)
                return false;
            outcome_->waiters_.push_back(waiter);
            return true;
        }
        T await_resume() const
        {
            std::lock_guard lock(outcome_->mutex_);
            return *outcome_->value_;
        }

    private:
        std::shared_ptr<SharedOutcome> outcome_;
    };

    // The awaitable of a shared outcome; the awaiter keeps it alive.
    static Awaiter wait(std::shared_ptr<SharedOutcome> outcome) { return Awaiter(std::move(outcome)); }

    void set(T value)
    {
        std::vector<std::coroutine_handle<>> waiters;
        {
            std::lock_guard lock(mutex_);
            if (value_)
                return;
            value_.emplace(std::move(value));
            waiters.swap(waiters_);
        }
        for (std::coroutine_handle<> waiter : waiters)
            platform::dispatch::Queue::main().async([waiter] { waiter.resume(); });
    }

    bool isSet() const
    {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
    std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace quiven

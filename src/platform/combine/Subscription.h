// Shared machinery of the subjects: one subscription per sink, and the list a subject sends to.
#pragma once

#include "platform/combine/AnyCancellable.h"
#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::combine::detail {

template <class T>
class Subscription {
public:
    Subscription(std::function<void(const T&)> handler, std::optional<dispatch::Queue> queue)
        : handler_(std::move(handler)), queue_(std::move(queue))
    {
    }

    // Hands the value to the handler: on the target queue when there is one, else right here.
    static void post(const std::shared_ptr<Subscription>& self, const T& value)
    {
        if (!self->active_.load())
            return;
        if (self->queue_)
            self->queue_->async([self, value] { self->deliver(value); });
        else
            self->deliver(value);
    }

    // Deliveries to one subscription never overlap; the lock is recursive so that a handler may
    // send to its own subject or cancel itself.
    void deliver(const T& value)
    {
        std::lock_guard lock(running_);
        if (!active_.load() || !handler_)
            return;
        ++depth_;
        handler_(value);
        --depth_;
        if (!active_.load() && depth_ == 0)
            handler_ = nullptr;
    }

    void cancel()
    {
        active_.store(false);
        // Waits for a delivery running on another thread; from inside the handler it returns at
        // once and the handler is released when it returns.
        std::function<void(const T&)> released;
        std::lock_guard lock(running_);
        if (depth_ == 0)
            released.swap(handler_);
    }

private:
    std::function<void(const T&)> handler_;
    std::optional<dispatch::Queue> queue_;
    std::recursive_mutex running_;
    std::atomic<bool> active_{true};
    int depth_ = 0;
};

template <class T>
class SubjectCore : public std::enable_shared_from_this<SubjectCore<T>> {
public:
    using Sub = std::shared_ptr<Subscription<T>>;

    Sub makeSubscription(std::function<void(const T&)> handler, std::optional<dispatch::Queue> queue)
    {
        return std::make_shared<Subscription<T>>(std::move(handler), std::move(queue));
    }

    AnyCancellable attach(const Sub& sub)
    {
        {
            std::lock_guard lock(mutex_);
            subs_.push_back(sub);
        }
        std::weak_ptr<SubjectCore> weak = this->shared_from_this();
        return AnyCancellable([weak, sub] {
            sub->cancel();
            if (auto core = weak.lock())
                core->detach(sub);
        });
    }

    void send(const T& value)
    {
        std::vector<Sub> subs;
        {
            std::lock_guard lock(mutex_);
            subs = subs_;
        }
        for (const Sub& s : subs)
            Subscription<T>::post(s, value);
    }

    size_t subscriberCount() const
    {
        std::lock_guard lock(mutex_);
        return subs_.size();
    }

private:
    void detach(const Sub& sub)
    {
        std::lock_guard lock(mutex_);
        std::erase(subs_, sub);
    }

    mutable std::mutex mutex_;
    std::vector<Sub> subs_;
};

}  // namespace platform::combine::detail

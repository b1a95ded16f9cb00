// A subject that holds a current value: a new subscriber receives it first, then every value
// sent afterwards, in order. Copies share one subject. Safe to use from any thread.
#pragma once

#include "platform/combine/AnyPublisher.h"
#include "platform/combine/Subscription.h"

#include <utility>

namespace platform::combine {

template <class T>
class CurrentValueSubject {
public:
    using Handler = std::function<void(const T&)>;

    explicit CurrentValueSubject(T initial) : state_(std::make_shared<State>(std::move(initial))) {}

    T value() const
    {
        std::lock_guard lock(state_->valueMutex);
        return state_->value;
    }

    // f(const T&) on the value in place, under the value's lock: a part of a large value is read
    // without a copy of the whole. f must not use this subject.
    template <class F>
    auto read(F&& f) const
    {
        std::lock_guard lock(state_->valueMutex);
        return std::forward<F>(f)(std::as_const(state_->value));
    }

    // Stores the value, then sends it.
    void send(const T& value) const
    {
        std::lock_guard order(state_->sendMutex);
        {
            std::lock_guard lock(state_->valueMutex);
            state_->value = value;
        }
        state_->core->send(value);
    }

    [[nodiscard]] AnyCancellable sink(Handler handler) const { return subscribe(state_, std::move(handler), std::nullopt); }
    [[nodiscard]] AnyCancellable sink(const dispatch::Queue& queue, Handler handler) const
    {
        return subscribe(state_, std::move(handler), queue);
    }

    AnyPublisher<T> eraseToAnyPublisher() const
    {
        auto state = state_;
        return AnyPublisher<T>([state](Handler h, std::optional<dispatch::Queue> q) {
            return subscribe(state, std::move(h), std::move(q));
        });
    }

    size_t subscriberCount() const { return state_->core->subscriberCount(); }

private:
    struct State {
        explicit State(T v) : value(std::move(v)) {}
        // Orders sends against the first delivery to a new subscriber, so that no subscriber
        // sees an older value after a newer one. Recursive: a handler may send again.
        std::recursive_mutex sendMutex;
        std::mutex valueMutex;
        T value;
        std::shared_ptr<detail::SubjectCore<T>> core = std::make_shared<detail::SubjectCore<T>>();
    };

    static AnyCancellable subscribe(const std::shared_ptr<State>& state, Handler handler,
                                    std::optional<dispatch::Queue> queue)
    {
        std::lock_guard order(state->sendMutex);
        auto sub = state->core->makeSubscription(std::move(handler), std::move(queue));
        AnyCancellable token = state->core->attach(sub);
        std::optional<T> current;
        {
            std::lock_guard lock(state->valueMutex);
            current.emplace(state->value);
        }
        detail::Subscription<T>::post(sub, *current);
        return token;
    }

    std::shared_ptr<State> state_;
};

}  // namespace platform::combine

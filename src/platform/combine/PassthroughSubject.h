// A subject that hands every value sent to the subscribers present at that moment and keeps
// none. Copies share one subject. Safe to use from any thread.
#pragma once

#include "platform/combine/AnyPublisher.h"
#include "platform/combine/Subscription.h"

namespace platform::combine {

template <class T>
class PassthroughSubject {
public:
    using Handler = std::function<void(const T&)>;

    PassthroughSubject() : core_(std::make_shared<detail::SubjectCore<T>>()) {}

    void send(const T& value) const { core_->send(value); }

    [[nodiscard]] AnyCancellable sink(Handler handler) const { return subscribe(std::move(handler), std::nullopt); }
    [[nodiscard]] AnyCancellable sink(const dispatch::Queue& queue, Handler handler) const
    {
        return subscribe(std::move(handler), queue);
    }

    AnyPublisher<T> eraseToAnyPublisher() const
    {
        auto core = core_;
        return AnyPublisher<T>([core](Handler h, std::optional<dispatch::Queue> q) {
            return core->attach(core->makeSubscription(std::move(h), std::move(q)));
        });
    }

    size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    AnyCancellable subscribe(Handler handler, std::optional<dispatch::Queue> queue) const
    {
        return core_->attach(core_->makeSubscription(std::move(handler), std::move(queue)));
    }

    std::shared_ptr<detail::SubjectCore<T>> core_;
};

}  // namespace platform::combine

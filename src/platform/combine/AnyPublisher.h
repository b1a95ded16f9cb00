// A type-erased publisher of values that never fails: all a holder can do is subscribe.
#pragma once

#include "platform/combine/AnyCancellable.h"
#include "platform/dispatch/Dispatch.h"

#include <functional>
#include <optional>

namespace platform::combine {

template <class T>
class AnyPublisher {
public:
    using Handler = std::function<void(const T&)>;
    using SinkFn = std::function<AnyCancellable(Handler, std::optional<dispatch::Queue>)>;

    explicit AnyPublisher(SinkFn sink) : sink_(std::move(sink)) {}

    // Delivers each value on the sending thread.
    [[nodiscard]] AnyCancellable sink(Handler handler) const { return sink_(std::move(handler), std::nullopt); }
    // Delivers each value on the queue, in the order sent when the queue is serial.
    [[nodiscard]] AnyCancellable sink(const dispatch::Queue& queue, Handler handler) const
    {
        return sink_(std::move(handler), queue);
    }

private:
    SinkFn sink_;
};

}  // namespace platform::combine

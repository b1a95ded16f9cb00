// A subscription handle: destroying it, or calling cancel(), ends the subscription. After
// cancel() returns, the handler is not running on another thread and is never called again,
// not even for values that were already queued for delivery.
#pragma once

#include <functional>
#include <vector>

namespace platform::combine {

class AnyCancellable {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~AnyCancellable() { cancel(); }

    AnyCancellable(AnyCancellable&& other) noexcept : cancel_(std::move(other.cancel_)) { other.cancel_ = nullptr; }
    AnyCancellable& operator=(AnyCancellable&& other) noexcept;
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;

    // Idempotent; may be called from inside the subscription's own handler.
    void cancel();
    // Moves the handle into a bag of cancellables that ends them all when it is destroyed.
    void store(std::vector<AnyCancellable>& bag) &&;

private:
    std::function<void()> cancel_;
};

}  // namespace platform::combine

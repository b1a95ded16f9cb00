/*
 * Runs a stored cancel action at most once; assignment cancels the current one before taking over
 * the other's.
 */
#include "platform/combine/AnyCancellable.h"

namespace platform::combine {

AnyCancellable& AnyCancellable::operator=(AnyCancellable&& other) noexcept
{
    if (this != &other) {
        cancel();
        cancel_ = std::move(other.cancel_);
        other.cancel_ = nullptr;
    }
    return *this;
}

void AnyCancellable::cancel()
{
    if (auto c = std::move(cancel_)) {
        // Emptied before the call, so an action that cancels again from inside finds nothing to
        // run.
        cancel_ = nullptr;
        c();
    }
}

void AnyCancellable::store(std::vector<AnyCancellable>& bag) &&
{
    bag.push_back(std::move(*this));
}

}  // namespace platform::combine

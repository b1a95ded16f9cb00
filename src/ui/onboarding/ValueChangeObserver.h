// Calls an action when a view is drawn with a value that differs, by equality, from the value of
// its previous drawing; never for the value it is first drawn with. Each drawing is compared with
// the one before it, not with the first. Main thread, as the views that hold it.
#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace quiven {

template <class T>
class ValueChangeObserver {
public:
    using Action = std::function<void(const T&)>;

    explicit ValueChangeObserver(Action action) : action_(std::move(action)) {}

    // The value of this drawing; the action runs when it differs from the previous one.
    void observe(const T& value)
    {
        if (!last_) {
            last_ = value;
            return;
        }
        if (*last_ == value)
            return;
        last_ = value;
        if (action_)
            action_(value);
    }

private:
    Action action_;
    std::optional<T> last_;
};

}  // namespace quiven

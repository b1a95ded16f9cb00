// The one-second ticks that the hand-over rows count their time limits down with. A row
// schedules a ticker and invalidates it when its count ends or the row goes; tests give the rows
// a source they tick by hand.
#pragma once

#include <functional>
#include <memory>

namespace quiven {

class HandoffTicker {
public:
    virtual ~HandoffTicker() = default;
    // Stops it for good; later ticks do not come.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

class HandoffTickSource {
public:
    virtual ~HandoffTickSource() = default;
    // A repeating ticker that calls the action once a second, on the main thread, until it is
    // invalidated or dropped.
    virtual std::unique_ptr<HandoffTicker> schedule(std::function<void()> action) = 0;

    // The source of the running application: a one-second QTimer for each ticker.
    static std::shared_ptr<HandoffTickSource> timers();
};

}  // namespace quiven

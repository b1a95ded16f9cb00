/*
 * Gives each scheduled ticker its own QTimer firing every 1000 ms, while a single source without
 * state serves all callers of timers().
 */
#include "ui/handoff/HandoffTicks.h"

#include <QtCore/QTimer>

namespace quiven {

namespace {

class TimerTicker : public HandoffTicker {
public:
    explicit TimerTicker(std::function<void()> action)
    {
        timer_.setInterval(1000);
        timer_.setTimerType(Qt::PreciseTimer);
        // The connection belongs to the timer, so dropping the ticker ends the ticks and destroys
        // the stored action with it.
        QObject::connect(&timer_, &QTimer::timeout, [action = std::move(action)] { action(); });
        timer_.start();
    }
    void invalidate() override { timer_.stop(); }
    bool isValid() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class TimerSource : public HandoffTickSource {
public:
    std::unique_ptr<HandoffTicker> schedule(std::function<void()> action) override
    {
        return std::make_unique<TimerTicker>(std::move(action));
    }
};

}  // namespace

std::shared_ptr<HandoffTickSource> HandoffTickSource::timers()
{
    // Built at the first call and then shared.
    static const auto source = std::make_shared<TimerSource>();
    return source;
}

}  // namespace quiven

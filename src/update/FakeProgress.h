// Simulated progress for work that reports none of its own: a stream of fractions that rises
// evenly with time to a limit at an end date, rests there, and jumps to 1 when the owner says
// the work is finished.
#pragma once

#include "platform/combine/AnyPublisher.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/dispatch/TimeSource.h"

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

namespace quiven::Publishers {

using ProgressClock = std::function<std::chrono::system_clock::time_point()>;
// Calls the tick every interval (in seconds) until the handle is dropped or cancelled; the tick
// may cancel the handle itself.
using TickSource = std::function<platform::combine::AnyCancellable(double interval, std::function<void()> tick)>;

// The wall clock.
ProgressClock systemClock();
// The wall clock of the time source.
ProgressClock wallClock(std::shared_ptr<const platform::dispatch::TimeSource> source);
// A timer on the main queue (the application's event loop), on the time source's clock (the
// machine's when none is given).
TickSource mainQueueTicks(std::shared_ptr<const platform::dispatch::TimeSource> source = nullptr);

// Each subscriber gets 0 at once; then at every tick limit × (time since this call ÷ time from
// this call to `until`), clamped to 0 through limit (the limit itself when `until` is not later
// than this call), until that quotient reaches 1, after which the ticks stop and the stream
// rests at the limit. Whenever `finished` sends, the stream sends 1 and ends. A limit outside
// 0 through 1 stops the program: callers pass a constant.
platform::combine::AnyPublisher<double> fakeProgress(std::chrono::system_clock::time_point until,
                                                     platform::combine::PassthroughSubject<std::monostate> finished,
                                                     double limit, double interval,
                                                     ProgressClock clock = systemClock(),
                                                     TickSource ticks = mainQueueTicks());

}  // namespace quiven::Publishers

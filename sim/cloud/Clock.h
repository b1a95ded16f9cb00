// The service's clock: wall time plus an offset that only the control command `clock` moves, so
// every expiry (tokens, activation, Kelvoras, watch-list updates) can be reached without waiting,
// while tokens that a device stamps with the real time stay in range.
#pragma once

#include <cstdint>

namespace sim::cloud {

class Clock {
public:
    // Seconds since 1970.
    int64_t now() const;
    void advance(int64_t seconds) { offset_ += seconds; }
    void set(int64_t seconds);
    int64_t offset() const { return offset_; }

private:
    int64_t offset_ = 0;
};

}  // namespace sim::cloud

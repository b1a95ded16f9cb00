/*
 * Setting a time stores its distance from wall time, so the clock keeps running from there.
 */
#include "sim/cloud/Clock.h"

#include <chrono>

namespace sim::cloud {

namespace {

int64_t wall()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t Clock::now() const { return wall() + offset_; }

void Clock::set(int64_t seconds) { offset_ = seconds - wall(); }

}  // namespace sim::cloud

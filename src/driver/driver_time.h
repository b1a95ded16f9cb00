// Thin wrappers of the clock.
#pragma once

#include <cstdint>
#include <sys/time.h>

// Seconds since 1970.
int64_t driver_time();
// Seconds x 1000000 + microseconds of the time of day.
int64_t driver_time_us();
// gettimeofday / settimeofday: 0, or -1 with errno set.
int driver_gettimeofday(struct timeval* tv);
int driver_settimeofday(const struct timeval* tv);

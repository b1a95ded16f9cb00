/*
 * Reads and sets the system's wall clock, which can jump when set, so two readings do not give a
 * reliable duration.
 */
#include "driver/driver_time.h"

#include <ctime>

int64_t driver_time()
{
    return static_cast<int64_t>(std::time(nullptr));
}

int64_t driver_time_us()
{
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int driver_gettimeofday(struct timeval* tv)
{
    return gettimeofday(tv, nullptr);
}

int driver_settimeofday(const struct timeval* tv)
{
    return settimeofday(tv, nullptr);
}

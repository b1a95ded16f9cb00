// One watchdog thread for the time limits of every request in flight, so that arming a limit
// costs a map insertion rather than a timer per request.
#pragma once

#include <cstdint>

#include "platform/dispatch/Dispatch.h"

// After ms milliseconds, unless driver_unwatch(token) came first, runs fire(arg, token) on queue.
void driver_watch(uint32_t token, uint64_t ms, const platform::dispatch::Queue& queue,
                  void (*fire)(void* arg, uint32_t token), void* arg);
void driver_unwatch(uint32_t token);

/*
 * Keeps the DiskArbitration table in use behind one atomic pointer, so reading and swapping it
 * need no lock.
 */
#include "driver/driver_da.h"

#include <atomic>

extern const driver_da_ops driver_da_platform;

namespace {
std::atomic<const driver_da_ops*> installed{&driver_da_platform};
}

const driver_da_ops* driver_da_get()
{
    return installed.load();
}

const driver_da_ops* driver_da_set(const driver_da_ops* ops)
{
    return installed.exchange(ops);
}

// What stands behind a notification port: the link it listens on and the queue its blocks run
// on. Its fields are guarded by the handle table's lock.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/iokit/IOKit.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform::iokit {

class DriverLink;

struct PortState {
    std::shared_ptr<DriverLink> link;
    std::optional<dispatch::Queue> queue;
    std::vector<dispatch::Block> pending;  // delivered once a queue is set
    bool dead = false;
    mach_port_t machPort = 0;
    // Made for the default main port: its notifications move to each new connection to the
    // driver, as they would stay with a driver that is unloaded and loaded again.
    bool followsDefault = false;
};

struct IONotificationPort {
    std::shared_ptr<PortState> state;
};

// Queues the block on the port's queue, or keeps it until one is set; drops it for a dead or
// missing port. The caller holds the handle table's lock.
void postLocked(const std::shared_ptr<PortState>& port, dispatch::Block block);

// Whether a live port follows the default connection (one waits for the driver to come).
bool anyPortFollowsDefaultLocked();
// Waits, without waking while nothing changes, for the driver's socket to appear when no default
// connection is up, and then connects; started at most once at a time. The caller holds the
// handle table's lock.
void watchForDriverLocked();

}  // namespace platform::iokit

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
};

struct IONotificationPort {
    std::shared_ptr<PortState> state;
};

// Queues the block on the port's queue, or keeps it until one is set; drops it for a dead or
// missing port. The caller holds the handle table's lock.
void postLocked(const std::shared_ptr<PortState>& port, dispatch::Block block);

}  // namespace platform::iokit

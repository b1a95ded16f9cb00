// The IOKit stand-in's transport without a socket: frames go straight to a Simulator in this
// process (same encoding, same handling), for unit tests.
#pragma once

#include "platform/iokit/Transport.h"
#include "sim/server/Simulator.h"

#include <memory>

namespace sim {

std::unique_ptr<platform::iokit::Transport> makeInProcessTransport(std::shared_ptr<Simulator> sim);

}  // namespace sim

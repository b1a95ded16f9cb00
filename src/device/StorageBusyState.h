// What a container operation is doing with a container; the operations write it, the driver
// client reads it to tell whether the container is busy.
#pragma once

namespace quiven {

enum class StorageBusyState { idle, attaching, detaching, donotretry, deleting, terminating };

}  // namespace quiven

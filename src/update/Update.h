// The check for newer application packages and firmware images. So far it knows no catalogue:
// every check finds nothing and reports that through its completion.
#pragma once

#include <functional>
#include <memory>

namespace quiven {

class DriverClient;

class Update {
public:
    // Runs the check on the queue "com.quiven.queue.Update" for the application and the devices
    // of the driver client (held weakly), and calls the completion there once the check has
    // finished. With notify the check may post user notifications of what it found. Returns at
    // once.
    void checkForUpdates(std::weak_ptr<DriverClient> dataSource, bool notify, std::function<void()> completion);
};

}  // namespace quiven

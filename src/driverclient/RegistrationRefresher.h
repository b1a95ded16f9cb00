// What the driver client asks of the device registration service: re-reading a device's cloud
// registration status when it attaches and every running device's when the signed-in user
// changes. The service installs itself on the driver client; the driver client starts both
// refreshes on the main thread and does not wait for them.
#pragma once

#include <QCoroTask>

#include <string>
#include <vector>

namespace quiven {

class RegistrationRefresher {
public:
    virtual ~RegistrationRefresher() = default;

    // Asks the cloud for the device's registration and stores the status; reports nothing.
    virtual QCoro::Task<> refreshRegistrationStatusIfNeeded(std::string fguid) = 0;
    // The refresh above for each device, in order.
    virtual QCoro::Task<> refreshRegistrationStatuses(std::vector<std::string> fguids) = 0;
};

}  // namespace quiven

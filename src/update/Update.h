// The update check: whether a newer image is ready for the application or an attached device,
// already downloaded into the image store or offered by the firmware catalogue. What it finds,
// and why it failed, goes to the driver client's user-interface delegate and, when asked, to
// local notifications.
#pragma once

#include "update/UpdateProduct.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;

class Update {
public:
    // On the main queue only (anything else stops the program). Downloaded images newer than
    // what runs are offered at once, on the main queue, without asking the catalogue; otherwise
    // every attached device and then the application are asked on a background queue, one after
    // another. The completion runs exactly once, before the delegate and the notifications hear
    // of the result. Returns at once.
    void checkForUpdates(std::shared_ptr<DriverClient> dataSource, bool notify, std::function<void()> completion) const;

    // The attached devices, then the application, that have stored images newer than what they
    // run (deleting the stale ones on the way).
    std::vector<UpdateProduct> downloadedInstallCandidates(const std::shared_ptr<DriverClient>& dataSource) const;
    void checkAllRemote(std::shared_ptr<DriverClient> dataSource, bool notify, std::function<void()> completion) const;
    void checkAllRemoteWorker(const std::shared_ptr<DriverClient>& dataSource, bool notify,
                              const std::function<void()>& completion, const std::string& appVersion,
                              const std::string& hostID) const;
    void postUpdateNotifications(const std::vector<UpdateProduct>& products,
                                 const std::shared_ptr<DriverClient>& dataSource) const;
};

}  // namespace quiven

// The driver client as the device clients and storage devices see it: the serial queue that
// guards them all, the IOKit notification port that delivers on it, the refresh and change
// notifications they ask for, the ports of every device, the user-interface delegate and the
// hand-over manager.
#pragma once

#include "deviceapi/DriverChange.h"
#include "deviceapi/LocalizedError.h"
#include "deviceapi/UserInterface.h"
#include "foundation/ports/DriverPort.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/iokit/IOKit.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

// The container hand-over manager of the applications (subsystem 20 defines it).
class HandoffManager;

class DriverClientBase {
public:
    virtual ~DriverClientBase() = default;

    virtual const platform::dispatch::Queue& notificationQueue() const = 0;
    virtual platform::iokit::IONotificationPortRef notificationPort() const = 0;

    // On the queue: queues a refresh of the device's log pages (every running device when the
    // GUID is absent or unknown). Without a completion it does nothing while shouldNotify is
    // off; a given completion is called once on the queue when the request has been processed.
    virtual void enqueueRefresh(const std::optional<std::string>& fguid, bool fast, ErrorCompletion completion) = 0;
    // On the queue: passes the change to every change callback while shouldNotify is on.
    virtual void notify(DriverChange change) = 0;
    virtual bool shouldNotify() const = 0;

    // Every controller port seen, of every device, by its port service.
    virtual const std::map<platform::iokit::io_object_t, DriverPort>& allPorts() const = 0;
    // The user-interface delegate, held weakly; null when there is none.
    virtual std::shared_ptr<UserInterface> uiDelegate() const = 0;
    // The hand-over manager the application installed; null when there is none.
    virtual std::shared_ptr<HandoffManager> handoffManager() const { return nullptr; }
};

}  // namespace quiven

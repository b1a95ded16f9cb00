// The driver client's change and error callbacks: registered and removed by name in blocks on
// the queue, and called there with every change and with whether any of the maker's controllers
// is bound to the wrong driver.
#include "driverclient/DriverClient.h"

#include "driverclient/ProgrammingError.h"

namespace quiven {

void DriverClient::addCallback(std::string name, ChangeCallback callback)
{
    notificationQueue_.async([weak = handle_, name = std::move(name), callback = std::move(callback)] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->callbacks_.count(name))
            programmingError("addCallback: a change callback named \"" + name + "\" is registered already");
        self->callbacks_.emplace(name, callback);
        // The newcomer reads the current state at once, whether or not changes are passed on.
        callback(DriverChange::onDemond);
    });
}

void DriverClient::removeCallback(std::string name)
{
    notificationQueue_.async([weak = handle_, name = std::move(name)] {
        if (auto self = weak.lock())
            self->callbacks_.erase(name);
    });
}

void DriverClient::notifyOnDemand()
{
    notificationQueue_.async([weak = handle_] {
        if (auto self = weak.lock())
            self->notify(DriverChange::onDemond);
    });
}

void DriverClient::notify(DriverChange change)
{
    notificationQueue_.assertCurrent();
    // Once the owners let go, nobody is told anything any more.
    if (!shouldNotify_ || handle_.expired())
        return;
    // A callback may register or remove callbacks; that takes effect in a later block.
    const auto callbacks = callbacks_;
    for (const auto& [name, callback] : callbacks)
        callback(change);
}

void DriverClient::addErrorCallback(std::string name, ErrorCallback callback)
{
    notificationQueue_.async([weak = handle_, name = std::move(name), callback = std::move(callback)] {
        auto self = weak.lock();
        if (!self)
            return;
        self->errorCallbacks_[name] = callback;
        callback(self->anyWrongDriver());
    });
}

void DriverClient::notifyErrors()
{
    notificationQueue_.assertCurrent();
    if (handle_.expired())
        return;
    const auto callbacks = errorCallbacks_;
    for (const auto& [name, callback] : callbacks)
        callback(anyWrongDriver());
}

}  // namespace quiven

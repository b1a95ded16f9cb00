// The application's user interface as the driver client, the device clients and the services
// over them reach it: asking for a container's password, hearing of faults the device reported,
// the questions and the report of taking devices out of use, backing up the recovery keys of
// new containers, and what an update check found.
#pragma once

#include "deviceapi/LocalizedError.h"
#include "deviceapi/ModalResponse.h"
#include "deviceapi/StoragePasswordState.h"
#include "faults/FaultInfo.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;
class UpdateError;
class UpdateProduct;

class UserInterface {
public:
    // (response, password, whether the password is the device's rather than the container's)
    using PasswordCompletion = std::function<void(ModalResponse, std::optional<std::string>, bool)>;

    virtual ~UserInterface() = default;

    // Finds the container's password in the keychain or asks the user for it, has it verified
    // and answers OK with it; any other response means no password was obtained. forDelete says
    // the password is wanted to delete the container: then only a container without protection
    // is answered OK at once, without a password; a protected one, attached here or not, is
    // still checked, since a delete answered unchecked would remove a protected container. Any
    // thread; the answer comes once, on the driver client's queue (the unprotected delete's on
    // the main thread, inside the call).
    virtual void passwordEntryNeeded(StoragePasswordState state, const std::string& fguid, const std::string& nguid,
                                     bool forDelete, PasswordCompletion completion) = 0;
    // The device's newly reported faults.
    virtual void faultsReported(const std::string& fguid, const std::optional<FaultDictionary>& faults) = 0;

    // On the main thread, each modal. The records name the device; without both and with the
    // GUID invalidGUID() the words are those for all devices. Only alertSecondButtonReturn (OK,
    // Continue) lets the driver client go on.
    // Whether to eject the volumes of the device (of all devices) and disconnect it.
    virtual ModalResponse confirmDisconnect(const std::optional<LogHWConf>& hwconf,
                                            const std::optional<LogFWInfo>& fwinfo, const std::string& fguid) = 0;
    // Whether to go on with a device whose ports have other devices behind them.
    virtual ModalResponse confirmDaisyChain(const std::optional<LogHWConf>& hwconf,
                                            const std::optional<LogFWInfo>& fwinfo, const std::string& fguid) = 0;
    // How a disconnect ended: without an error, that the cables can be detached.
    virtual void disconnectFinished(const std::optional<LogHWConf>& hwconf, const std::optional<LogFWInfo>& fwinfo,
                                    const std::string& fguid, const std::optional<LocalizedError>& error) = 0;

    // Main thread: backs up the recovery keys of the container (with none, of the device's
    // containers, only those whose password is inherited or unknown when inheritedOnly is set,
    // that is when the password is the device's) with the password and keeps them in the
    // keychain; one alert tells of the last failure. The completion runs on the main queue once
    // every backup has ended, after that alert. An interface that keeps no keys (a
    // test's) backs up nothing and completes at once.
    virtual void backupContainerKeys(const std::string& fguid, const std::optional<std::string>& nguid,
                                     const std::optional<std::string>& password, bool inheritedOnly,
                                     std::function<void()> completion)
    {
        if (completion)
            completion();
    }

    // What an update check found: the products with something to offer, devices in connected
    // order and the application last. Any queue; the interface moves to the main queue itself.
    // An interface that shows no updates (a test's) ignores it.
    virtual void updatesAvailable(const std::vector<UpdateProduct>& products,
                                  const std::shared_ptr<DriverClient>& dataSource)
    {
    }
    // Why an update check ended without products, with the check's notify flag. Any queue.
    virtual void updateCheckFailed(bool notify, const UpdateError& error) {}
};

}  // namespace quiven

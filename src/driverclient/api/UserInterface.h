// The application's user interface as the driver client and the device clients reach it: asking
// for a container's password and hearing of faults the device reported.
#pragma once

#include "driverclient/api/ModalResponse.h"
#include "driverclient/api/StoragePasswordState.h"
#include "faults/FaultInfo.h"

#include <functional>
#include <optional>
#include <string>

namespace quiven {

class UserInterface {
public:
    // (response, password, whether the password is the device's rather than the container's)
    using PasswordCompletion = std::function<void(ModalResponse, std::optional<std::string>, bool)>;

    virtual ~UserInterface() = default;

    // Finds the container's password in the keychain or asks the user for it, has it verified
    // and answers OK with it; any other response means no password was obtained. With
    // checkAttached, a container already attached to this host is answered OK at once without
    // a password. An OK answer arrives on the driver client's queue.
    virtual void passwordEntryNeeded(StoragePasswordState state, const std::string& fguid, const std::string& nguid,
                                     bool checkAttached, PasswordCompletion completion) = 0;
    // The device's newly reported faults.
    virtual void faultsReported(const std::string& fguid, const std::optional<FaultDictionary>& faults) = 0;
};

}  // namespace quiven

// What the registration service offers: it finds out how the cloud sees a device, keeps the
// answer in the device's client, registers and unregisters devices with the signed-in user's
// organisation and announces each device whose stored status changed. None of its operations
// fails: every failure ends up in the returned result or in the stored status. The driver
// client offers it by forwarding to the service installed in it.
#pragma once

#include "account/RegistrationStatus.h"
#include "account/RemoteRegistrationStatusResult.h"
#include "platform/combine/AnyPublisher.h"

#include <QCoroFwd>

#include <optional>
#include <string>
#include <vector>

namespace quiven {

class RegistrationService {
public:
    virtual ~RegistrationService() = default;

    // The GUID of each device whose stored status was replaced.
    virtual platform::combine::AnyPublisher<std::string> registeredDevicePublisher() const = 0;
    virtual QCoro::Task<RegistrationStatus> registerDevice(std::string fguid) = 0;
    virtual QCoro::Task<RegistrationStatus> unregisterDevice(std::string fguid) = 0;
    virtual QCoro::Task<void> registerDevices(std::vector<std::string> fguids) = 0;
    virtual QCoro::Task<void> unregisterDevices(std::vector<std::string> fguids) = 0;
    virtual QCoro::Task<RemoteRegistrationStatusResult> refreshRegistrationStatus(std::string fguid) = 0;
    virtual QCoro::Task<void> refreshRegistrationStatuses(std::vector<std::string> fguids) = 0;
    virtual QCoro::Task<void> refreshRegistrationStatusIfNeeded(std::string fguid) = 0;

    // The alert after a register (registered true) or unregister action, through UserAlert; no
    // error when the action succeeded. From any thread; the alert shows on the main thread.
    static void showDeviceRegistrationResult(bool registered, const std::optional<LocalizedError>& error);
};

}  // namespace quiven

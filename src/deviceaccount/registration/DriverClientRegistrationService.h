// The registration service of one driver client. It asks the cloud how it sees each attached
// device, keeps the answer in the device's client, registers and unregisters devices with the
// signed-in user's organisation and announces each stored status on the driver client's subject
// once the device's faults have been refreshed. Holds the driver client weakly; the driver
// client holds the service and forwards its RegistrationService operations to it.
//
// Statuses are read and stored by synchronous hops onto the driver client's queue, so none of
// this may be called on that queue. A refresh that began before a register or unregister of the
// same device ended does not store over that action's result.
#pragma once

#include "driverclient/RegistrationService.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;
class UserAccountManager;
struct OrganizationDTO;
struct UserAccount;

class DriverClientRegistrationService final : public RegistrationService,
                                              public std::enable_shared_from_this<DriverClientRegistrationService> {
public:
    // Makes the service of the driver client and installs it there.
    static std::shared_ptr<DriverClientRegistrationService> install(const std::shared_ptr<DriverClient>& driverClient);

    platform::combine::AnyPublisher<std::string> registeredDevicePublisher() const override;
    QCoro::Task<RegistrationStatus> registerDevice(std::string fguid) override;
    QCoro::Task<RegistrationStatus> unregisterDevice(std::string fguid) override;
    QCoro::Task<void> registerDevices(std::vector<std::string> fguids) override;
    QCoro::Task<void> unregisterDevices(std::vector<std::string> fguids) override;
    QCoro::Task<RemoteRegistrationStatusResult> refreshRegistrationStatus(std::string fguid) override;
    QCoro::Task<void> refreshRegistrationStatuses(std::vector<std::string> fguids) override;
    QCoro::Task<void> refreshRegistrationStatusIfNeeded(std::string fguid) override;

    // A copy of the stored status; none when the driver client has gone or no attached device
    // has the GUID. Not on the driver client's queue (asserted).
    static std::optional<RegistrationStatus> getRegistrationStatusForDevice(const std::weak_ptr<DriverClient>& client,
                                                                            const std::string& fguid);
    std::optional<RegistrationStatus> getRegistrationStatusForDevice(const std::string& fguid) const;
    // Replaces the stored status; nothing happens without such a device. Not on the queue.
    void storeRegistrationStatus(const std::string& fguid, RegistrationStatus status);
    // Stores, then announces; returns once stored.
    void updateRegistrationStatus(const std::string& fguid, RegistrationStatus status);
    // Refreshes the device's faults, then sends the GUID; returns at once. The GUID is sent also
    // when no attached device has it.
    void announceRegistrationChange(const std::string& fguid);

    // The cloud's view through the signed-in user's organisation, or through the device itself
    // when the organisation does not list it; the cloud's failure as the error.
    QCoro::Task<std::expected<RegistrationStatus, LocalizedError>> organizationRegistrationStatus(std::string fguid,
                                                                                                UserAccount account);
    // The device's own record, read with the device's own access token.
    QCoro::Task<std::expected<RegistrationStatus, LocalizedError>> deviceIdentityRegistrationStatus(std::string fguid);
    // The name the organisation shows as owner: its name, else its contact's names; none.
    QCoro::Task<std::expected<std::optional<std::string>, LocalizedError>> registrationDisplayName(std::string orgId);
    static std::optional<std::string> displayName(const OrganizationDTO& organization);

private:
    explicit DriverClientRegistrationService(std::weak_ptr<DriverClient> driverClient);

    // Runs the work on the driver client's queue with the client and waits for it; from outside
    // the queue (asserted). Nothing runs once the client has gone.
    void onQueue(const std::function<void(DriverClient&)>& work) const;
    // Which actions have stored for the device so far; a refresh takes it at its start and
    // stores only while it is unchanged. On the driver client's queue.
    uint64_t actionStores(const std::string& fguid) const;
    // Stores an action's status, counting it.
    void updateActionStatus(const std::string& fguid, RegistrationStatus status);
    // The status with the error (none after a success), stored as an action's and returned.
    RegistrationStatus finishAction(const std::string& fguid, RegistrationStatus status,
                                    std::optional<LocalizedError> error);
    // The driver client's account manager; none once the client has gone.
    std::shared_ptr<UserAccountManager> accountManager() const;
    // Stores a refresh's answer unless an action stored since `seen`; true when stored.
    bool storeRefreshedStatus(const std::string& fguid, RegistrationStatus status, uint64_t seen);

    std::weak_ptr<DriverClient> driverClient_;
    // On the driver client's queue.
    std::map<std::string, uint64_t> actionStores_;
};

}  // namespace quiven

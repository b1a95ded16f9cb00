// Brings devices and their projects under the signed-in organisation by pairing cloud requests
// with device commands: installs the organisation's signing key on a device, creates and
// deletes projects on it, hands it the user's Kelvora of a project, creates the device's
// container, and unlocks a project with the user's project passkey, optionally showing its
// progress in a window with a retry.
//
// One instance per desktop application, made by create() (the retry of an unlock holds it
// weakly). Every operation is a coroutine of the main thread that reaches the device through
// the driver client's completion-form commands and the cloud through the account manager's
// API client, reads the signed-in account afresh, keeps nothing between calls but the progress
// model and window, writes no log line and shows no alert: every failure reaches the caller.
// A failure is the service's own ProvisioningServiceError or, where a device command failed,
// the driver client's error unchanged.
//
// Where this differs from a plain reading of the provisioning rules:
// - The organisation key sent to a device is the first one fit to verify Kelvoras with (use
//   "sig", EC P-256, not expired), not merely the first listed: the cloud signs Kelvoras with
//   that key, so a device given an unfit first key could never redeem one.
// - The container of createContainer is protected by the password its caller chose (none for an
//   unprotected one), not by a project id, which is no secret.
// - A block size that does not fit 64 bits (LBADS 64 or more) fails with missingFormats before
//   anything is created, and a container whose format failed is deleted again rather than left
//   behind unformatted.
#pragma once

#include "deviceaccount/provisioning/ProvisioningServiceError.h"
#include "deviceapi/LocalizedError.h"
#include "kelvora/Kelvora.h"

#include <QCoroTask>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

class CreatePasskeyViewModel;
class DriverClient;
class KelvoraManager;
class ProgressWindow;
class ProgressWindowPresenter;
class QuivenAPI;
class UserAccountManager;

class ProvisioningService : public std::enable_shared_from_this<ProvisioningService> {
public:
    using Result = std::expected<void, LocalizedError>;

    // How long a progress window stays up after a successful unlock.
    static constexpr std::chrono::milliseconds kProgressCloseDelay{1000};
    // The curve named in every redeem document.
    static const std::string& curve();

    static std::shared_ptr<ProvisioningService> create(std::shared_ptr<DriverClient> dataSource,
                                                       std::shared_ptr<UserAccountManager> userAccountManager);
    ~ProvisioningService();
    ProvisioningService(const ProvisioningService&) = delete;
    ProvisioningService& operator=(const ProvisioningService&) = delete;

    // Installed once by the application (or a test); none removes it. Without a presenter an
    // unlock with progress still moves the model but opens no window.
    static void setProgressPresenter(std::shared_ptr<ProgressWindowPresenter> presenter);
    static std::shared_ptr<ProgressWindowPresenter> progressPresenter();

    DriverClient& dataSource() const { return *dataSource_; }
    UserAccountManager& userAccountManager() const { return *userAccountManager_; }
    // The account manager's API holder; its client sends every cloud request of the service.
    QuivenAPI& api() const { return api_; }
    KelvoraManager& kelvoraManager() const { return *kelvoraManager_; }
    // Main thread only, as every write of it.
    const std::shared_ptr<CreatePasskeyViewModel>& createPasskeyViewModel() const { return createPasskeyViewModel_; }
    // The window showing the model while one is held; main thread only.
    const std::shared_ptr<ProgressWindow>& progressWindow() const { return progressWindow_; }

    // Installs the organisation's first usable signing key on the device: notLoggedIn without a
    // signed-in account (nothing sent), provisioningDeviceFailed when the organisation cannot be
    // fetched, noKeysAvailable without a usable key, missingKeysData when it has no kguid, or
    // the device command's error.
    QCoro::Task<Result> provisionDevice(std::string fguid);
    // Creates the project on the device with its authorisation key from the cloud, asked for in
    // the caller's organisation: missingAuthKey when the key cannot be had (nothing sent), or
    // the device command's error.
    QCoro::Task<Result> createProjectOnDevice(std::string fguid, std::string projId, std::string orgId);
    // The device command's error, if any.
    QCoro::Task<Result> deleteProjectOnDevice(std::string fguid, std::string projId);
    // Hands the device the user's Kelvora of the project with the passkey's public key. Every
    // failure, the missing account included, is redeemKelvoraFailed with the failure's text.
    QCoro::Task<Result> redeemKelvora(std::string fguid, std::string projId);

    // Creates the device's container over all the space of the RAID-6 layout, named after the
    // device, protected by the password (none: unprotected), formats it as APFS and, after
    // returning, has the user interface back up its recovery keys with the same password.
    // spaceError without a space record or its first maximum, missingFormats (the driver
    // client's, unwrapped) without a usable first LBA format, containerError otherwise.
    QCoro::Task<Result> createContainer(std::string fguid, std::optional<std::string> password);

    // Unlocks the project on the device for the signed-in user: redeems the Kelvora, then signs
    // the project's GUID bytes with the passkey and sends the signature. Reports its steps in
    // the progress model; with progress it also opens the progress window (or reuses the one
    // held) and installs a retry. notLoggedIn, decodingProjectId, or unlockingProjectFailed
    // with the failed step's text; the model then shows the failure and the window stays.
    QCoro::Task<Result> unlockProjectOnDevice(std::string fguid, std::string projId, bool withProgress = true);

private:
    ProvisioningService(std::shared_ptr<DriverClient> dataSource, std::shared_ptr<UserAccountManager> userAccountManager);

    // The Kelvora of the user's project obtained and redeemed on the device; the failure's text.
    QCoro::Task<std::expected<Kelvora, std::string>> redeemSteps(std::string name, std::string fguid,
                                                                 std::string userId, std::string orgId,
                                                                 std::string projId);
    // The unlock's steps after the progress set-up, failing with the service's error.
    QCoro::Task<std::expected<void, ProvisioningServiceError>> unlockSteps(std::string fguid, std::string projId);
    void showUnlockProgress(const std::string& fguid, const std::string& projId);
    // After a success: the held window goes once the delay has passed.
    void scheduleProgressClose();

    std::shared_ptr<CreatePasskeyViewModel> createPasskeyViewModel_;
    std::shared_ptr<ProgressWindow> progressWindow_;
    std::shared_ptr<DriverClient> dataSource_;
    std::shared_ptr<UserAccountManager> userAccountManager_;
    QuivenAPI& api_;
    std::unique_ptr<KelvoraManager> kelvoraManager_;
};

}  // namespace quiven

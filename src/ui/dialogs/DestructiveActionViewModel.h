// The state behind one erase or delete confirmation window, and what its buttons do.
//
// Made once per window (held by its window controller through a shared handle, so that the
// running work can keep it alive) and used on the main thread, where every published property
// changes: each write is announced through objectWillChange first (an observer still reads the
// old value there, equal values included), then the property's own publisher hands out the new
// value. needDevicePwd and isDeviceManaged are read from the device once, when the model is made.
//
// The actions: erasing a device's orphaned SSDs (pool event 5), secure-erasing the device
// (managed devices: the cloud account and the check that no active project still holds the
// device first, the unregistration after), and deleting a container (its password through the
// driver client's user interface first, its keychain items after). Each ends in completeAction,
// which reports the outcome in an alert on a later turn of the main queue and ends the dialog
// (actionDone) after a success. A failure leaves the window open for another try.
#pragma once

#include "account/UserAccount.h"
#include "deviceapi/LocalizedError.h"
#include "platform/combine/AnyPublisher.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/combine/Published.h"
#include "ui/dialogs/DestructiveActionError.h"
#include "ui/dialogs/DestructiveActionType.h"

#include <QCoroTask>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quiven {

class DriverClient;
struct LogFWInfo;

class DestructiveActionViewModel : public std::enable_shared_from_this<DestructiveActionViewModel> {
public:
    // The pool events of the erases.
    static constexpr uint32_t kEraseOrphanEvent = 5;
    static constexpr uint32_t kEraseDeviceEvent = 8;
    // The cloud secret that holds a managed device's recovery code.
    static constexpr const char* kRecoveryCodeSecret = "ADMIN_RECOVERY_CODE";

    // Reads the device's records through the driver client (main thread, never its queue).
    static std::shared_ptr<DestructiveActionViewModel> create(std::shared_ptr<DriverClient> dataSource,
                                                              DestructiveActionType actionType, std::string fguid,
                                                              std::optional<std::string> nguid);
    DestructiveActionViewModel(const DestructiveActionViewModel&) = delete;
    DestructiveActionViewModel& operator=(const DestructiveActionViewModel&) = delete;

    // Whether an erase must be given the device password: with the firmware's tpm.pwd known,
    // exactly when it is not 0; else when the device is not known to be unprotected (so a device
    // whose records are missing is treated as needing one).
    static bool needsDevicePassword(const std::optional<LogFWInfo>& fwinfo, const std::function<bool()>& isUnprotected);

    const std::shared_ptr<DriverClient>& dataSource() const { return dataSource_; }
    const DestructiveActionType& actionType() const { return actionType_; }
    bool needDevicePwd() const { return needDevicePwd_; }
    bool isDeviceManaged() const { return isDeviceManaged_; }
    const std::string& fguid() const { return fguid_; }
    const std::optional<std::string>& nguid() const { return nguid_; }

    bool isConfirmed() const { return isConfirmed_.get(); }
    void setIsConfirmed(bool value) { write(isConfirmed_, value); }
    bool actionStarted() const { return actionStarted_.get(); }
    void setActionStarted(bool value) { write(actionStarted_, value); }
    std::string devicePassword() const { return devicePassword_.get(); }
    void setDevicePassword(const std::string& value) { write(devicePassword_, value); }
    bool isRetrievingRecoveryCode() const { return isRetrievingRecoveryCode_.get(); }
    void setIsRetrievingRecoveryCode(bool value) { write(isRetrievingRecoveryCode_, value); }
    std::optional<std::string> recoveryCodeRetrievalErrorMessage() const { return recoveryCodeRetrievalErrorMessage_.get(); }
    void setRecoveryCodeRetrievalErrorMessage(const std::optional<std::string>& value)
    {
        write(recoveryCodeRetrievalErrorMessage_, value);
    }
    bool actionDone() const { return actionDone_.get(); }
    void setActionDone(bool value) { write(actionDone_, value); }

    const platform::combine::PassthroughSubject<std::monostate>& objectWillChange() const { return objectWillChange_; }
    platform::combine::AnyPublisher<bool> isConfirmedPublisher() const { return isConfirmed_.publisher(); }
    platform::combine::AnyPublisher<bool> actionStartedPublisher() const { return actionStarted_.publisher(); }
    platform::combine::AnyPublisher<std::string> devicePasswordPublisher() const { return devicePassword_.publisher(); }
    platform::combine::AnyPublisher<bool> isRetrievingRecoveryCodePublisher() const
    {
        return isRetrievingRecoveryCode_.publisher();
    }
    platform::combine::AnyPublisher<std::optional<std::string>> recoveryCodeRetrievalErrorMessagePublisher() const
    {
        return recoveryCodeRetrievalErrorMessage_.publisher();
    }
    platform::combine::AnyPublisher<bool> actionDonePublisher() const { return actionDone_.publisher(); }

    // ---- operations (DestructiveActionOperations.cpp); main thread unless said otherwise

    // Later on the main queue, if the model still exists: actionStarted false; with an error the
    // critical failure alert (the window stays open), else the done alert, if any, and then
    // actionDone. `followUp` is informative text added to the done alert (a step after the
    // action that failed).
    void completeAction(std::optional<LocalizedError> error, std::optional<std::string> followUp = std::nullopt);
    // Pool event 5; returns at once.
    void eraseOrphan();
    // The recovery code of a managed device (none for an unmanaged one); fails with
    // userNotAdministrator (no cloud call) or recoveryCodeUnavailable. Any thread.
    QCoro::Task<std::expected<std::optional<std::string>, DestructiveActionError>> retrieveRecoveryCode(UserAccount account);
    // Fills devicePassword with a managed device's recovery code when the erase needs one and
    // the field is empty; a failure becomes recoveryCodeRetrievalErrorMessage. Never fails.
    QCoro::Task<void> loadRecoveryCodeIfAvailable();
    // Fails with deviceInActiveProject when one of the device's cloud projects holds it as
    // active, or with the first cloud call's error.
    QCoro::Task<std::expected<void, LocalizedError>> ensureDeviceNotInActiveProject(UserAccount account);
    // Account and project check (managed only), eject, pool event 8, erase, unregistration
    // (managed only); returns at once.
    void eraseDevice();
    // The container's password through the user interface, the deletion, the keychain clean-up;
    // returns at once.
    void deleteContainer();
    // The action of actionType.
    void performAction();
    // Ends the dialog; a running action goes on.
    void cancel();
    // The action's support page, when there is one.
    void openMoreInfo();

private:
    DestructiveActionViewModel(std::shared_ptr<DriverClient> dataSource, DestructiveActionType actionType,
                               std::string fguid, std::optional<std::string> nguid);

    template <class T>
    void write(platform::combine::Published<T>& field, const T& value)
    {
        objectWillChange_.send(std::monostate{});
        field.set(value);
    }

    static QCoro::Task<void> runEraseOrphan(std::shared_ptr<DestructiveActionViewModel> self);
    static QCoro::Task<void> runEraseDevice(std::shared_ptr<DestructiveActionViewModel> self);
    void showOutcome(const std::optional<LocalizedError>& error, const std::optional<std::string>& followUp);

    platform::combine::PassthroughSubject<std::monostate> objectWillChange_;
    std::shared_ptr<DriverClient> dataSource_;
    DestructiveActionType actionType_;
    bool needDevicePwd_ = false;
    bool isDeviceManaged_ = false;
    std::string fguid_;
    std::optional<std::string> nguid_;
    platform::combine::Published<bool> isConfirmed_{false};
    platform::combine::Published<bool> actionStarted_{false};
    platform::combine::Published<std::string> devicePassword_{std::string()};
    platform::combine::Published<bool> isRetrievingRecoveryCode_{false};
    platform::combine::Published<std::optional<std::string>> recoveryCodeRetrievalErrorMessage_{std::nullopt};
    platform::combine::Published<bool> actionDone_{false};
};

}  // namespace quiven

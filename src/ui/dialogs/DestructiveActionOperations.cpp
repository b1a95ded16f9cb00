// What the erase and delete confirmation does once its button is pressed.
#include "ui/dialogs/DestructiveActionViewModel.h"

#include "account/UserAccountManager.h"
#include "account/UserAccountManagerError.h"
#include "deviceaccount/registration/CloudRequestError.h"
#include "deviceapi/ModalResponse.h"
#include "deviceapi/StoragePasswordState.h"
#include "deviceapi/UserInterface.h"
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "foundation/logger/Logger.h"
#include "logpages/NSInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/workspace/Workspace.h"
#include "security/Base64.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "security/links/HelpLinkConstants.h"

#include <QtCore/QStringDecoder>

#include <limits>

namespace quiven {

namespace {

using platform::dispatch::Queue;

void logError(const std::string& message) { Logger::shared().logError(message, LogCategory::general); }

// The text of the bytes when they are UTF-8.
std::optional<std::string> utf8Text(const std::vector<uint8_t>& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // chunk: the single byte C3 gives none, while C3 A9 gives one character. Converting to QString
    // is what runs the decoder, so hasError is asked only after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text.toStdString();
}

// The signed-in account; no account manager counts as nobody signed in.
QCoro::Task<std::expected<UserAccount, LocalizedError>> account(std::shared_ptr<DriverClient> client)
{
    // The client is held by value and the manager in a local, so both stay alive in the coroutine
    // frame while the account is awaited.
    std::shared_ptr<UserAccountManager> manager = client ? client->userAccountManager() : nullptr;
    if (!manager)
        co_return std::unexpected(LocalizedError(UserAccountManagerError::noCurrentAccount()));
    auto result = co_await manager->authorizedAccount();
    if (!result)
        co_return std::unexpected(LocalizedError(result.error()));
    co_return *result;
}

}  // namespace

// Ends an action from whatever point the operation has reached. No error means success, and
// followUp is extra text to show with that success.
void DestructiveActionViewModel::completeAction(std::optional<LocalizedError> error, std::optional<std::string> followUp)
{
    // Always a later turn, so that the outcome follows whatever the caller still does.
    Queue::main().async([weak = weak_from_this(), error = std::move(error), followUp = std::move(followUp)] {
        // The queued block holds only a weak reference, so a view model that is gone by then shows
        // no alert.
        if (auto self = weak.lock())
            self->showOutcome(error, followUp);
    });
}

// Clears the running state first, then goes one of two ways. An error shows a critical alert and
// leaves the action not done, so the user can try again; a success shows its texts, if there are
// some, and marks the action done.
void DestructiveActionViewModel::showOutcome(const std::optional<LocalizedError>& error,
                                             const std::optional<std::string>& followUp)
{
    setActionStarted(false);
    if (error) {
        UserAlert::Parameters alert;
        alert.style = AlertStyle::critical;
        alert.message = actionType_.failedText(*error);
        alert.information = L10n::text("ALERT_CONTACT_INFO", "Contact quiven Support for assistance.", "");
        alert.firstButton.title = L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "");
        UserAlert::show(std::move(alert));
        return;
    }
    std::optional<DestructiveActionDone> done = actionType_.doneTexts();
    // A deleted container has no done texts and no follow-up, so it is marked done without an
    // alert. An erased device whose unregistration failed has both: its information is the done
    // information, if present, then a blank line and the follow-up.
    if (done || followUp) {
        UserAlert::Parameters alert;
        alert.style = AlertStyle::informational;
        alert.message = done ? done->message : std::string();
        alert.information = done ? done->information : std::nullopt;
        if (followUp)
            alert.information = alert.information ? *alert.information + "\n\n" + *followUp : *followUp;
        alert.firstButton.title = L10n::text("ALERT_CONFIRM_OK", "OK", "");
        // On the main thread the alert has been answered when show returns.
        UserAlert::show(std::move(alert));
    }
    setActionDone(true);
}

void DestructiveActionViewModel::eraseOrphan()
{
    setActionStarted(true);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The shared pointer passed in keeps the view model alive until the coroutine ends.
    runEraseOrphan(shared_from_this());
}

QCoro::Task<void> DestructiveActionViewModel::runEraseOrphan(std::shared_ptr<DestructiveActionViewModel> self)
{
    auto result = co_await self->dataSource_->startPoolEventOnDevice(self->fguid_, kEraseOrphanEvent);
    self->completeAction(result ? std::nullopt : std::optional<LocalizedError>(result.error()));
}

// Has three results: an empty optional for an unmanaged device, which has no code to fetch, the
// code itself, or an error. The administrator check comes before the request, so other users cause
// no cloud call.
QCoro::Task<std::expected<std::optional<std::string>, DestructiveActionError>>
DestructiveActionViewModel::retrieveRecoveryCode(UserAccount account)
{
    // Held in the coroutine frame so that the members used around the await outlive the last
    // outside owner.
    auto self = shared_from_this();
    if (!isDeviceManaged_)
        co_return std::nullopt;
    if (!account.isAdmin())
        co_return std::unexpected(DestructiveActionError::Case::userNotAdministrator);
    std::shared_ptr<UserAccountManager> manager = dataSource_->userAccountManager();
    if (!manager)
        co_return std::unexpected(DestructiveActionError::Case::recoveryCodeUnavailable);
    auto secret = co_await manager->api().client().retrieveSecret(fguid_, kRecoveryCodeSecret, account.orgId());
    if (!secret)
        co_return std::unexpected(DestructiveActionError::Case::recoveryCodeUnavailable);
    // The secret arrives as Base64 around UTF-8 text, so "QUJD" becomes "ABC". A failure in either
    // decoding gives the same error as a failed request.
    std::optional<std::vector<uint8_t>> bytes = base64Decode(secret->secretBytes);
    std::optional<std::string> code = bytes ? utf8Text(*bytes) : std::nullopt;
    if (!code)
        co_return std::unexpected(DestructiveActionError::Case::recoveryCodeUnavailable);
    co_return code;
}

QCoro::Task<void> DestructiveActionViewModel::loadRecoveryCodeIfAvailable()
{
    auto self = shared_from_this();
    // The fetch runs only for a device erase that needs a password, on a managed device, with the
    // password still empty and no other fetch under way. A password already present here is
    // therefore left alone.
    if (actionType_.kind() != DestructiveActionType::Case::eraseDevice || !needDevicePwd_ || !isDeviceManaged_ ||
        !devicePassword().empty() || isRetrievingRecoveryCode())
        co_return;
    // Raised before the first await, so a second call made while this one waits returns at the
    // guard above. Failures are collected in a variable instead of returning early, because each
    // path must reach the line that lowers the flag again.
    setIsRetrievingRecoveryCode(true);
    setRecoveryCodeRetrievalErrorMessage(std::nullopt);
    std::optional<DestructiveActionError> failure;
    auto signedIn = co_await account(dataSource_);
    if (!signedIn) {
        // Whatever kept the account from being obtained, the user sees the sign-in message.
        failure = DestructiveActionError::Case::userNotAuthenticated;
    } else {
        auto code = co_await retrieveRecoveryCode(*signedIn);
        if (!code) {
            failure = code.error();
        } else if (*code) {
            setDevicePassword(**code);
            setRecoveryCodeRetrievalErrorMessage(std::nullopt);
        }
    }
    if (failure) {
        setRecoveryCodeRetrievalErrorMessage(failure->localizedDescription());
        logError("loadRecoveryCodeIfAvailable: unable to retrieve recovery code automatically: " +
                 failure->localizedDescription());
    }
    setIsRetrievingRecoveryCode(false);
}

// Asks the cloud for the device's projects, then lists each project's devices, one request after
// another. The first active entry for this device ends the search with an error. A failed request
// is an error too, so the erase does not go ahead on an unanswered check.
QCoro::Task<std::expected<void, LocalizedError>> DestructiveActionViewModel::ensureDeviceNotInActiveProject(UserAccount account)
{
    auto self = shared_from_this();
    std::shared_ptr<UserAccountManager> manager = dataSource_->userAccountManager();
    if (!manager)
        co_return std::unexpected(LocalizedError(UserAccountManagerError::noCurrentAccount()));
    QuivenAPIService& api = manager->api().client();
    auto device = co_await api.retrieveDevice(fguid_, account.orgId());
    if (!device)
        co_return std::unexpected(CloudRequestError::from(device.error()));
    // A missing project list counts as an empty one, and the device then passes the check.
    for (const cloud::ProjectInfo& project : device->projects.value_or(std::vector<cloud::ProjectInfo>{})) {
        auto entries = co_await api.listDevices(project.id, account.orgId());
        if (!entries)
            co_return std::unexpected(CloudRequestError::from(entries.error()));
        for (const ProjectDeviceEntryDTO& entry : *entries) {
            if (entry.fguid != fguid_)
                continue;
            if (entry.state == ProjectDeviceState::active)
                co_return std::unexpected(LocalizedError(DestructiveActionError(DestructiveActionError::Case::deviceInActiveProject)));
            // The first entry for this device decides for its project. The break leaves only the
            // inner loop, so an inactive entry in one project still lets the next project be
            // checked.
            break;
        }
    }
    co_return {};
}

void DestructiveActionViewModel::eraseDevice()
{
    setActionStarted(true);
    runEraseDevice(shared_from_this());
}

// Runs its steps strictly in order and stops at the first failure: account and project checks for
// a managed device, then eject, erase event, erase, and finally unregistration for a managed
// device. The checks come first because an erase cannot be undone. Unregistration comes last, so a
// device whose erase failed keeps its cloud registration.
QCoro::Task<void> DestructiveActionViewModel::runEraseDevice(std::shared_ptr<DestructiveActionViewModel> self)
{
    // A reference into the view model, valid across the awaits because self is a parameter kept in
    // the coroutine frame.
    const std::shared_ptr<DriverClient>& client = self->dataSource_;
    auto fail = [&](const LocalizedError& error) {
        logError("eraseDevice: unable to erase for managed-device: " + error.localizedDescription());
        self->completeAction(error);
    };
    if (self->isDeviceManaged_) {
        auto signedIn = co_await account(client);
        if (!signedIn) {
            fail(signedIn.error());
            co_return;
        }
        auto checked = co_await self->ensureDeviceNotInActiveProject(*signedIn);
        if (!checked) {
            fail(checked.error());
            co_return;
        }
    }
    if (auto ejected = co_await client->ejectDevice(self->fguid_); !ejected) {
        fail(ejected.error());
        co_return;
    }
    if (auto announced = co_await client->startPoolEventOnDevice(self->fguid_, kEraseDeviceEvent); !announced) {
        fail(announced.error());
        co_return;
    }
    // The password as it stands now; the empty text for a device without one.
    if (auto erased = co_await client->eraseDevice(self->fguid_, self->devicePassword()); !erased) {
        fail(erased.error());
        co_return;
    }
    // An unmanaged device skips the cloud step and is finished once erased.
    if (!self->isDeviceManaged_) {
        self->completeAction(std::nullopt);
        co_return;
    }
    const RegistrationStatus status = co_await client->unregisterDevice(self->fguid_);
    if (!status.error) {
        self->completeAction(std::nullopt);
        co_return;
    }
    // The device is erased whatever the cloud answered: the user hears that it was, and that its
    // cloud registration is still there, rather than a failed erase with the erase button
    // offered again.
    self->completeAction(std::nullopt,
                         L10n::text("ERASE_DEVICE_UNREGISTER_FAILED",
                                    "The device could not be removed from your quiven Cloud organization: %@", "",
                                    {status.error->localizedDescription()}));
}

// Works through callbacks instead of a coroutine: it looks up the container's password state, has
// the user interface ask for the password, then asks the device to delete the container and cleans
// up the keychain.
void DestructiveActionViewModel::deleteContainer()
{
    if (!nguid_)
        return;
    const std::string nguid = *nguid_;
    const std::optional<NSInfo> record = dataSource_->getNSInfoForContainer(fguid_, nguid);
    // A missing record and a record without pwd both become the largest int64, so the one lookup
    // below covers them together with unknown raw values. When it yields no state, the method
    // returns before the action is marked as started.
    const int64_t raw = record && record->pwd ? *record->pwd : std::numeric_limits<int64_t>::max();
    const std::optional<StoragePasswordState> state = storagePasswordStateFromRawValue(raw);
    if (!state) {
        logError("deleteContainer: no pwd state");
        return;
    }
    setActionStarted(true);
    std::shared_ptr<UserInterface> ui = dataSource_->uiDelegate();
    if (!ui) {
        // Nobody can be asked for the password, and nobody would ever answer: the action ends
        // here as a failure rather than leaving the dialog running for good.
        logError("deleteContainer: no user interface to collect password");
        completeAction(LocalizedError(DestructiveActionError(DestructiveActionError::Case::passwordEntryUnavailable)));
        return;
    }
    // The prompt's callback holds the view model weakly, so an open prompt does not keep it alive.
    // It looks only at the response and ignores the password text.
    ui->passwordEntryNeeded(
        *state, fguid_, nguid, true,
        [weak = weak_from_this(), record, nguid](ModalResponse response, std::optional<std::string>, bool) {
            if (response != ModalResponse::OK) {
                logError("deleteContainer: unable to collect password");
                // A prompt that ends in anything but OK is no failure for the user: the running
                // state is taken back on the main queue, without an alert, and the action stays
                // not done.
                Queue::main().async([weak] {
                    if (auto self = weak.lock())
                        self->setActionStarted(false);
                });
                return;
            }
            auto self = weak.lock();
            if (!self)
                return;
            // From here on the callback holds a strong reference, so the view model lives until
            // the device has answered and the outcome can be shown.
            self->dataSource_->deleteContainerOnDevice(
                self->fguid_, nguid,
                [self, record, nguid](std::optional<std::string>, std::optional<LocalizedError> error) {
                    // The keychain is touched only after a reported success. Removing the key
                    // earlier would lose it for a container that still exists if the deletion
                    // failed.
                    if (!error) {
                        // What is left of the container in the keychain; a missing item is fine.
                        (void)KeychainPersistence::removeFromKeychain(nguid, KeychainItem::containerKey);
                        // The password item is removed only for a custom password, judged by the
                        // record read before the deletion.
                        if (record && record->pwd &&
                            storagePasswordStateFromRawValue(*record->pwd) == StoragePasswordState::custom)
                            (void)KeychainPersistence::removeFromKeychain(nguid, KeychainItem::password);
                    }
                    self->completeAction(std::move(error));
                });
        });
}

// Starts the operation that fits the action type and does not wait for its outcome, which arrives
// later through the view model's state.
void DestructiveActionViewModel::performAction()
{
    switch (actionType_.kind()) {
    case DestructiveActionType::Case::eraseOrphan: eraseOrphan(); break;
    case DestructiveActionType::Case::eraseDevice: eraseDevice(); break;
    case DestructiveActionType::Case::deleteContainer: deleteContainer(); break;
    }
}

// Sets the same done flag as a success, but shows no alert and calls nothing on the device.
void DestructiveActionViewModel::cancel() { setActionDone(true); }

void DestructiveActionViewModel::openMoreInfo()
{
    // Two things can be absent: the pointer stays null if no case matches, and the optional it
    // points to may hold no URL. In both cases nothing is opened.
    const std::optional<QUrl>* link = nullptr;
    switch (actionType_.kind()) {
    case DestructiveActionType::Case::eraseOrphan: link = &SUPPORT_ERASE_ORPHAN_URL(); break;
    case DestructiveActionType::Case::eraseDevice: link = &SUPPORT_ERASE_DEVICE_URL(); break;
    case DestructiveActionType::Case::deleteContainer: link = &SUPPORT_DELETE_CONTAINER_URL(); break;
    }
    // Fully encoded, so that the text handed over is plain ASCII; a space in the path, for
    // example, becomes %20.
    if (link && *link)
        platform::workspace::Workspace::shared().open((*link)->toString(QUrl::FullyEncoded).toStdString());
}

}  // namespace quiven

// A project unlocked for the signed-in user: the Kelvora redeemed with the passkey's public key,
// then the project's GUID bytes signed with the passkey. The progress model follows every step;
// the window, when one is wanted, is opened through the installed presenter.
//
// The device's challenge is the project's GUID itself, so a signature once made unlocks the
// project again whenever it is replayed to that device. That is the device's protocol and is
// kept; the signature therefore never reaches a log line or an error text.
#include "deviceaccount/provisioning/ProvisioningService.h"

#include "account/UserAccountManager.h"
#include "deviceaccount/provisioning/DeviceCommand.h"
#include "deviceaccount/provisioning/ProgressWindowPresenter.h"
#include "deviceaccount/provisioning/ProvisioningServiceError.h"
#include "cloud/api/QuivenAPI.h"
#include "driverclient/DriverClient.h"
#include "foundation/GuidBytes.h"
#include "foundation/L10n.h"
#include "passkey/CreatePasskeyViewModel.h"
#include "platform/dispatch/Dispatch.h"
#include "kelvora/KelvoraManager.h"

#include <span>

namespace quiven {

namespace {

std::string text(std::string_view key, std::string_view english)
{
    return L10n::text(key, english, "");
}

std::string requestingPasskey() { return text("REQUESTING_PROJECT_PASSKEY", "Requesting project passkey..."); }

// Starts the unlock again with progress, unless the service has gone; the model shows any
// failure already, so the retry's own outcome is dropped.
QCoro::Task<> retryUnlock(std::weak_ptr<ProvisioningService> weak, std::string fguid, std::string projId)
{
    auto service = weak.lock();
    if (!service)
        co_return;
    (void)co_await service->unlockProjectOnDevice(std::move(fguid), std::move(projId));
}

}  // namespace

void ProvisioningService::showUnlockProgress(const std::string& fguid, const std::string& projId)
{
    CreatePasskeyViewModel& model = *createPasskeyViewModel_;
    model.setTitle(text("UNLOCKING_PROJECT_TITLE", "Unlocking Project"));
    model.setComment(requestingPasskey());
    model.setState(CreatePasskeyViewModel::State::inProgress());
    model.setProgress(10.0);
    model.setRetryAction([weak = weak_from_this(), fguid, projId] {
        platform::dispatch::Queue::main().async([weak, fguid, projId] { retryUnlock(weak, fguid, projId); });
    });
    if (progressWindow_)
        return;  // reused as it is, not brought forward
    if (auto presenter = progressPresenter())
        progressWindow_ = presenter->open(createPasskeyViewModel_);
}

QCoro::Task<ProvisioningService::Result> ProvisioningService::unlockProjectOnDevice(std::string fguid,
                                                                                     std::string projId,
                                                                                     bool withProgress)
{
    auto self = shared_from_this();
    platform::dispatch::Queue::main().assertCurrent();
    if (withProgress)
        showUnlockProgress(fguid, projId);
    auto unlocked = co_await unlockSteps(fguid, projId);
    CreatePasskeyViewModel& model = *createPasskeyViewModel_;
    if (!unlocked) {
        model.setProgress(100.0);
        model.fail(unlocked.error().localizedDescription());
        co_return std::unexpected(LocalizedError(unlocked.error()));
    }
    model.setComment(text("PROJECT_UNLOCKED", "Project unlocked."));
    model.setProgress(100.0);
    scheduleProgressClose();
    co_return Result();
}

QCoro::Task<std::expected<void, ProvisioningServiceError>> ProvisioningService::unlockSteps(std::string fguid,
                                                                                             std::string projId)
{
    auto failed = [](const std::string& cause) {
        return std::unexpected(ProvisioningServiceError::unlockingProjectFailed(cause));
    };
    CreatePasskeyViewModel& model = *createPasskeyViewModel_;

    auto account = co_await userAccountManager_->authorizedAccount();
    if (!account)
        co_return std::unexpected(ProvisioningServiceError(ProvisioningServiceError::Case::notLoggedIn));
    const auto challenge = guidBytes(projId);
    if (!challenge)
        co_return std::unexpected(ProvisioningServiceError(ProvisioningServiceError::Case::decodingProjectId));
    model.setComment(requestingPasskey());
    model.setProgress(30.0);

    auto record = co_await redeemSteps("unlockProjectOnDevice(_:projId:withProgress:)", fguid, account->userId(),
                                       account->orgId(), projId);
    if (!record)
        co_return failed(record.error());

    auto unlock = kelvoraManager_->unlockPayload(*record, std::span<const uint8_t>(challenge->data(), challenge->size()));
    if (!unlock)
        co_return failed(describe(unlock.error()));
    model.setComment(text("UNLOCKING_PROJECT_ON_DEVICE", "Unlocking project ..."));
    model.setProgress(70.0);
    const std::string userId = account->userId();
    auto command = deviceCommand("unlockProjectOnDevice(_:projId:withProgress:)", [&](ErrorCompletion done) {
        dataSource_->projectUnlock(fguid, projId, unlock->publicKeyX, unlock->publicKeyY, unlock->signature, userId,
                                   std::move(done));
    });
    auto unlocked = co_await command;
    if (!unlocked)
        co_return failed(unlocked.error().localizedDescription());
    co_return std::expected<void, ProvisioningServiceError>();
}

void ProvisioningService::scheduleProgressClose()
{
    if (!progressWindow_)
        return;
    platform::dispatch::Queue::main().asyncAfter(
        kProgressCloseDelay, [weak = weak_from_this(), window = progressWindow_] {
            window->close();
            auto service = weak.lock();
            if (service && service->progressWindow_ == window)
                service->progressWindow_.reset();
        });
}

}  // namespace quiven

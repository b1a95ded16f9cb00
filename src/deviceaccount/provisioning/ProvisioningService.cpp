// The service's fields, its progress presenter and the device and project operations.
#include "deviceaccount/provisioning/ProvisioningService.h"

#include "account/UserAccountManager.h"
#include "deviceaccount/provisioning/DeviceCommand.h"
#include "deviceaccount/provisioning/ProgressWindowPresenter.h"
#include "deviceaccount/provisioning/ProvisioningServiceError.h"
#include "cloud/api/CloudFailureText.h"
#include "cloud/api/QuivenAPI.h"
#include "driverclient/DriverClient.h"
#include "passkey/CreatePasskeyViewModel.h"
#include "platform/oslog/Immortal.h"
#include "kelvora/KelvoraManager.h"

#include <algorithm>
#include <mutex>

namespace quiven {

namespace {

// Guards the pointer alone; the presenter itself is called outside the lock, through the copy a
// caller received.
std::mutex presenterMutex;
std::shared_ptr<ProgressWindowPresenter> installedPresenter;

}  // namespace

// Redeem commands take the curve from here, while provisionDevice() sends the one named by the
// organisation's key. The string is built on the first call and shared by later ones.
const std::string& ProvisioningService::curve()
{
    static const platform::oslog::Immortal<std::string> name("P-256");
    return *name;
}

std::shared_ptr<ProvisioningService> ProvisioningService::create(std::shared_ptr<DriverClient> dataSource,
                                                                 std::shared_ptr<UserAccountManager> userAccountManager)
{
    // The constructor is private, which rules out make_shared. The shared_ptr is required all the
    // same, because the operations call shared_from_this().
    return std::shared_ptr<ProvisioningService>(
        new ProvisioningService(std::move(dataSource), std::move(userAccountManager)));
}

// The order of the fields in the class matters: userAccountManager_ is declared before api_, so it
// is already set when api_ is taken from it. The parameter of nearly the same name has been moved
// from by then and is null. The manager passed in must not be null, as it is dereferenced here.
ProvisioningService::ProvisioningService(std::shared_ptr<DriverClient> dataSource,
                                         std::shared_ptr<UserAccountManager> userAccountManager)
    : createPasskeyViewModel_(std::make_shared<CreatePasskeyViewModel>("", "", CreatePasskeyViewModel::State::inProgress(),
                                                                       0.0, nullptr)),
      dataSource_(std::move(dataSource)),
      userAccountManager_(std::move(userAccountManager)),
      api_(userAccountManager_->api()),
      kelvoraManager_(std::make_unique<KelvoraManager>(KeychainMode::app))
{
}

// Defined here, where KelvoraManager is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
ProvisioningService::~ProvisioningService() = default;

void ProvisioningService::setProgressPresenter(std::shared_ptr<ProgressWindowPresenter> presenter)
{
    std::lock_guard lock(presenterMutex);
    installedPresenter = std::move(presenter);
}

std::shared_ptr<ProgressWindowPresenter> ProvisioningService::progressPresenter()
{
    std::lock_guard lock(presenterMutex);
    // Returns a shared copy, so a presenter replaced a moment later stays alive for the caller
    // still using it.
    return installedPresenter;
}

QCoro::Task<ProvisioningService::Result> ProvisioningService::provisionDevice(std::string fguid)
{
    // Holds the service in the coroutine's frame until the operation ends. Without it, a caller
    // that dropped its last reference during an await would leave the code after it with a
    // dangling this. The other operations do the same.
    auto self = shared_from_this();
    const std::optional<UserAccount> account = userAccountManager_->currentAccount();
    if (!account)
        co_return std::unexpected(LocalizedError(ProvisioningServiceError(ProvisioningServiceError::Case::notLoggedIn)));
    auto organization = co_await api_.client().retrieveOrganization(account->orgId());
    if (!organization)
        co_return std::unexpected(
            LocalizedError(ProvisioningServiceError::provisioningDeviceFailed(cloudFailureText(organization.error()))));
    // The cloud signs Kelvoras with the first key fit for it; that is the one the device must
    // verify them with.
    const auto now = kelvoraManager_->now();
    // Points into organization, which stays in this frame, so no key is copied until one is
    // chosen. It stays null when the key list is absent, is empty or holds no usable key, and all
    // three end as noKeysAvailable.
    const PublicKeyDTO* key = nullptr;
    if (organization->pubKeys) {
        const auto& keys = organization->pubKeys->keys;
        // The listed order decides: with an expired key first and two usable ones after it, the
        // second is taken. Every key is measured against the same moment, read once above.
        auto usable = std::find_if(keys.begin(), keys.end(),
                                   [&](const PublicKeyDTO& k) { return KelvoraManager::isUsableSigningKey(k, now); });
        key = usable == keys.end() ? nullptr : &*usable;
    }
    if (!key)
        co_return std::unexpected(
            LocalizedError(ProvisioningServiceError(ProvisioningServiceError::Case::noKeysAvailable)));
    // A usable key without a kguid ends the operation; the search does not go on to the next key.
    if (!key->kguid)
        co_return std::unexpected(
            LocalizedError(ProvisioningServiceError(ProvisioningServiceError::Case::missingKeysData)));
    const std::string x = key->x, y = key->y, kguid = *key->kguid, crv = key->crv, orgId = organization->orgId;
    // The lambda captures by reference, which holds because the strings live in this coroutine's
    // frame and the frame outlasts the await below.
    auto command = deviceCommand("provisionDevice(fguid:)", [&](ErrorCompletion done) {
        dataSource_->provisionDevice(fguid, x, y, kguid, orgId, crv, std::move(done));
    });
    co_return co_await command;
}

QCoro::Task<ProvisioningService::Result> ProvisioningService::createProjectOnDevice(std::string fguid,
                                                                                     std::string projId,
                                                                                     std::string orgId)
{
    auto self = shared_from_this();
    // Why the key could not be had does not matter to the caller: without it there is no project.
    auto key = co_await api_.client().retrieveAuthKey(projId, orgId);
    if (!key)
        co_return std::unexpected(LocalizedError(ProvisioningServiceError(ProvisioningServiceError::Case::missingAuthKey)));
    const std::string authkey = key->authkey;
    auto command = deviceCommand("createProjectOnDevice(fguid:projId:orgId:)", [&](ErrorCompletion done) {
        // The organisation served only to look up the key; the device receives the project, its
        // key and the device's GUID.
        dataSource_->projectCreate(fguid, projId, authkey, std::move(done));
    });
    co_return co_await command;
}

QCoro::Task<ProvisioningService::Result> ProvisioningService::deleteProjectOnDevice(std::string fguid,
                                                                                     std::string projId)
{
    auto self = shared_from_this();
    // Neither the cloud nor the signed-in account is consulted, so a project can be deleted from
    // the device while nobody is signed in.
    auto command = deviceCommand("deleteProjectOnDevice(fguid:projId:)", [&](ErrorCompletion done) {
        dataSource_->projectDelete(fguid, projId, std::move(done));
    });
    co_return co_await command;
}

QCoro::Task<ProvisioningService::Result> ProvisioningService::redeemKelvora(std::string fguid, std::string projId)
{
    auto self = shared_from_this();
    const std::optional<UserAccount> account = userAccountManager_->currentAccount();
    // Starts out as the notLoggedIn failure and is replaced only when there is an account. A
    // missing account thus leaves through the same check as a failed step, and its text is wrapped
    // in the same way.
    std::expected<Kelvora, std::string> redeemed =
        std::unexpected(ProvisioningServiceError(ProvisioningServiceError::Case::notLoggedIn).localizedDescription());
    if (account)
        redeemed = co_await redeemSteps("redeemKelvora(fguid:projId:)", fguid, account->userId(), account->orgId(), projId);
    if (!redeemed)
        co_return std::unexpected(LocalizedError(ProvisioningServiceError::redeemKelvoraFailed(redeemed.error())));
    // The Kelvora that redeemSteps() returned is dropped here; this caller needs only the success.
    co_return Result();
}

// Three steps that can each fail: obtain the Kelvora, derive the payload for the device, send the
// redeem command. Each failure is reduced to its text, leaving the caller to choose the service
// error that wraps it. The user and organisation come in as arguments, so the account is not read
// again between the steps. The name is passed through to label the device command in diagnostics.
QCoro::Task<std::expected<Kelvora, std::string>> ProvisioningService::redeemSteps(std::string name, std::string fguid,
                                                                                  std::string userId, std::string orgId,
                                                                                  std::string projId)
{
    auto record = co_await kelvoraManager_->kelvora(userId, orgId, projId, api_.client());
    if (!record)
        co_return std::unexpected(record.error().localizedDescription());
    auto payload = kelvoraManager_->installationPayload(*record);
    if (!payload)
        co_return std::unexpected(describe(payload.error()));
    auto command = deviceCommand(std::move(name), [&](ErrorCompletion done) {
        dataSource_->projectRedeem(fguid, payload->publicKeyX, payload->publicKeyY, payload->kelvora, curve(),
                                   std::move(done));
    });
    auto redeemed = co_await command;
    if (!redeemed)
        co_return std::unexpected(redeemed.error().localizedDescription());
    // Reached only after the device command has succeeded, so a returned Kelvora is one the device
    // has accepted. The explicit move is needed because *record is not a plain local name and
    // would otherwise be copied.
    co_return std::move(*record);
}

}  // namespace quiven

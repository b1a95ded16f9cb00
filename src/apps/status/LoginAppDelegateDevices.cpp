// Device changes and the automatic unlocking of the containers this host should have attached.
// Everything here runs on the main thread; the driver client's answers come on its queue and
// are posted back.
//
// The secrets (stored passwords, the project signature) live only for one attempt: they go to
// the driver client and are never logged or kept. A project's unlock signs the project id, the
// challenge the device asks for, afresh at each attempt.
//
// A container the device refused is not offered the same secret again at every change (each
// opening of the menu refreshes the devices): that would send the device the same wrong
// password without end. What was refused is kept as a salted digest, in memory only, and
// forgotten when the device leaves or the sign-in changes.
#include "apps/status/LoginAppDelegate.h"

#include "account/UserAccountManager.h"
#include "apps/status/WatchListService.h"
#include "deviceapi/DriverChange.h"
#include "deviceapi/DriverError.h"
#include "device/StorageBusyState.h"
#include "deviceapi/LocalizedError.h"
#include "deviceapi/StoragePasswordState.h"
#include "driverclient/DriverClient.h"
#include "faults/FaultInfo.h"
#include "foundation/GuidBytes.h"
#include "foundation/app/DesktopLaunch.h"
#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"
#include "foundation/preferences/Preferences.h"
#include "logpages/NSInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "security/Crypto.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "kelvora/Kelvora.h"
#include "kelvora/KelvoraManager.h"
#include "telemetry/logs/LoggerService.h"
#include "telemetry/senders/Vorcast.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <random>
#include <set>
#include <span>

#include <string.h>

namespace quiven::status {

namespace {

using platform::dispatch::Queue;

std::string containerName(const std::pair<std::string, std::string>& key) { return key.first + "/" + key.second; }

void wipe(std::string& text)
{
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// The device answered no to what was offered: a wrong password, a locked project, an
// authentication still needed, a signature or key it does not take. A failure on the way (the
// device gone, a transport error) is tried again at the next change.
bool isRefusal(const std::optional<LocalizedError>& error)
{
    if (!error)
        return false;
    const DriverError* driver = error->as<DriverError>();
    if (!driver)
        return false;
    switch (driver->kind()) {
    case DriverError::Case::incorrectPassword:
    case DriverError::Case::invalidPassword:
    case DriverError::Case::secureEnclaveLockout:
    case DriverError::Case::missingKeyData:
        return true;
    case DriverError::Case::connectionError: {
        const uint8_t sct = driver->statusCodeType(), sc = driver->statusCode();
        // Project locked, missing key data; authentication required; access denied.
        return (sct == 7 && (sc == 0x0A || sc == 0x06)) || (sct == 1 && sc == 0x91) || (sct == 2 && sc == 0x86);
    }
    default:
        return false;
    }
}

}  // namespace

bool LoginAppDelegate::changeNeedsHandling(DriverChange change)
{
    switch (change) {
    case DriverChange::storageAdded:
    case DriverChange::storageRemoved:
    case DriverChange::mediaAdded:
    case DriverChange::volumeAdded:
    case DriverChange::volumeRemoved:
    case DriverChange::volumeChanged:
        return false;
    case DriverChange::onDemond:
    case DriverChange::refresh:
    case DriverChange::portAdded:
    case DriverChange::portRemoved:
    case DriverChange::deviceAdded:
    case DriverChange::deviceRemoved:
        return true;
    }
    return false;
}

void LoginAppDelegate::handleDriverChange(DriverChange change)
{
    if (!changeNeedsHandling(change))
        return;
    // Called on the driver queue: the delegate is only looked at on the main thread.
    Queue::main().async([weak = QPointer<LoginAppDelegate>(this), change] {
        if (weak)
            weak->devicesChanged(change);
    });
}

void LoginAppDelegate::devicesChanged(DriverChange change)
{
    Queue::main().assertCurrent();
    std::set<std::string> faulted;
    const std::vector<std::string> old = deviceSnapshot_;
    const std::vector<std::string> current = dataSource_->allDevices();
    std::vector<std::string> newDevices;
    for (const auto& fguid : current)
        if (std::find(old.begin(), old.end(), fguid) == old.end())
            newDevices.push_back(fguid);
    const bool anyNew = !newDevices.empty();
    deviceSnapshot_ = current;

    // A device that left or came back gets a fresh start: what it refused before its power went
    // is no reason to refuse now. The change does not say which device came or went, and one
    // that returns at once may never be seen missing, so a device change counts for all.
    const bool deviceCameOrWent = change == DriverChange::deviceAdded || change == DriverChange::deviceRemoved;
    forgetRefusals([&](const ContainerKey& key) {
        return deviceCameOrWent || std::find(current.begin(), current.end(), key.first) == current.end() ||
               std::find(newDevices.begin(), newDevices.end(), key.first) != newDevices.end();
    });

    [](std::shared_ptr<WatchListService> service, std::vector<std::string> devices) -> QCoro::Task<void> {
        if (service)
            co_await service->setConnectedDevices(std::move(devices));
    }(watchListService_, current);

    std::vector<std::string> sortedOld = old, sortedCurrent = current;
    std::sort(sortedOld.begin(), sortedOld.end());
    std::sort(sortedCurrent.begin(), sortedCurrent.end());
    if (sortedOld != sortedCurrent)
        checkForUpdatesSoon();

    if (change == DriverChange::deviceAdded)
        for (const auto& fguid : newDevices)
            Queue::global(platform::dispatch::QoS::Utility).async([fguid, source = dataSource_] {
                LoggerService::shared().captureForcedPeriodicLogs(fguid, source, VorcastTrigger::deviceAttach);
            });

    const std::optional<std::string> hostId = kextHostID();
    for (const auto& fguid : current) {
        if (change != DriverChange::refresh)
            Vorcast(vorcastHandler()).confirmDevice1Pod(fguid, dataSource_);
        if (dataSource_->getDeviceDFUState(fguid).value_or(false))
            faulted.insert(fguid);
        const std::optional<FaultDictionary> faults = dataSource_->getFaultsForDevice(fguid);
        if (faults && !faults->empty()) {
            if (std::any_of(faults->begin(), faults->end(), [](const auto& f) { return f.second.visible.value_or(false); }))
                faulted.insert(fguid);
            reportNewFaults(fguid, faults);
        }
        const auto containers = dataSource_->getContainerGUIDsForDevice(fguid);
        if (!containers)
            continue;
        for (const auto& nguid : *containers) {
            const std::optional<NSInfo> info = dataSource_->getNSInfoForContainer(fguid, nguid);
            const StorageBusyState busy = dataSource_->isContainerBusy(fguid, nguid);
            const bool attachedHere = dataSource_->isContainerAttached(fguid, nguid);
            if (attachedHere || busy != StorageBusyState::idle || (info && info->state == NSState::faulted))
                continue;
            if (info && info->attachment && hostId &&
                std::find(info->attachment->begin(), info->attachment->end(), *hostId) != info->attachment->end())
                tryAttachContainer(fguid, nguid);
        }
    }

    const bool anyNewFaulted = std::any_of(faulted.begin(), faulted.end(), [&](const std::string& fguid) {
        return std::find(faultedSnapshot_.begin(), faultedSnapshot_.end(), fguid) == faultedSnapshot_.end();
    });
    faultedSnapshot_.assign(faulted.begin(), faulted.end());
    model_.setFaultBadge(!faulted.empty());
    updateStatusIcon();
    refreshDeviceEntries();

    if (anyNew && Preferences::quivenLaunchWhenConnected().wrappedValue().value_or(false))
        launchDesktopApp(std::nullopt, std::nullopt);
    else if (anyNewFaulted)
        launchDesktopApp(std::nullopt, faultedSnapshot_.front());
}

void LoginAppDelegate::tryAttachContainer(const std::string& fguid, const std::string& nguid)
{
    Queue::main().assertCurrent();
    const ContainerKey key{fguid, nguid};
    // An unlock or attach of this container is under way: its answer decides.
    if (attachesInFlight_.count(key))
        return;
    const std::optional<NSInfo> info = dataSource_->getNSInfoForContainer(fguid, nguid);
    const std::optional<StoragePasswordState> state =
        info && info->pwd ? storagePasswordStateFromRawValue(*info->pwd) : std::nullopt;
    if (!state) {
        appLog().log("tryAttachContainer: no pwd state");
        return;
    }
    switch (*state) {
    case StoragePasswordState::none:
        return;
    case StoragePasswordState::inherited:
    case StoragePasswordState::custom: {
        const bool inherited = *state == StoragePasswordState::inherited;
        const char* kind = inherited ? "inherited" : "custom";
        appLog().log(std::string("tryAttachContainer: ") + kind + " " + fguid + " " + nguid + "\n");
        auto password = KeychainPersistence::getFromKeychain(inherited ? fguid : nguid, KeychainItem::password);
        if (!password) {
            appLog().log("tryAttachContainer: password for " + nguid + " (" + kind + ") not in keychain");
            return;
        }
        std::string offered = offering(kind, *password);
        if (!refusedBefore(key, offered))
            startAttach(key, *password, inherited, std::move(offered));
        wipe(*password);
        return;
    }
    case StoragePasswordState::passkey:
        break;
    }

    appLog().log("tryAttachContainer: passkey " + fguid + " " + nguid + "\n");
    const std::string withoutPassword = offering("none", {});
    const auto attachWithoutPassword = [&] {
        if (!refusedBefore(key, withoutPassword))
            startAttach(key, std::nullopt, false, withoutPassword);
    };
    const std::optional<GuidBytes> challenge = info->project ? guidBytes(*info->project) : std::nullopt;
    if (!challenge) {
        appLog().log("tryAttachContainer: project decode failed for " + nguid);
        attachWithoutPassword();
        return;
    }
    const std::string project = *info->project;
    const std::shared_ptr<UserAccountManager>& manager = dataSource_->userAccountManager();
    const std::optional<UserAccount> account = manager ? manager->currentAccount() : std::nullopt;
    if (!account) {
        appLog().log("tryAttachContainer: passkey for " + nguid + " not available");
        attachWithoutPassword();
        return;
    }
    const std::string userId = account->userId();
    const std::optional<Kelvora> kelvora = Kelvora::load(userId, project, KeychainMode::app);
    if (!kelvora) {
        appLog().log("tryAttachContainer: passkey for " + nguid + " not available");
        attachWithoutPassword();
        return;
    }
    std::string offered = offering("passkey", userId + "\n" + project + "\n" + kelvora->kelvoraDTO.kelvora);
    if (refusedBefore(key, offered))
        return;
    auto payload = KelvoraManager(KeychainMode::app).unlockPayload(*kelvora, std::span<const uint8_t>(*challenge));
    if (!payload) {
        appLog().log("tryAttachContainer: passkey payload for " + nguid + " failed");
        return;
    }
    attachesInFlight_.insert(key);
    QPointer<LoginAppDelegate> self(this);
    dataSource_->projectUnlock(
        fguid, project, payload->publicKeyX, payload->publicKeyY, payload->signature, userId,
        [self, key, offered](std::optional<LocalizedError> error) {
            if (error) {
                appLog().log("tryAttachContainer: passkey unlock for " + key.second +
                             " failed: " + error->localizedDescription());
                Queue::main().async([self, key, offered, error] {
                    if (self)
                        self->attachEnded(key, offered, error);
                });
                return;
            }
            // The attach is only enqueued from here; its answer comes back to the main thread.
            Queue::main().async([self, key, offered] {
                if (self)
                    self->startAttach(key, std::nullopt, false, offered);
            });
        });
    wipe(payload->signature);
}

void LoginAppDelegate::attachContainer(const std::string& fguid, const std::string& guid,
                                       const std::optional<std::string>& password, bool inherited,
                                       std::function<void(std::optional<LocalizedError>)> ended)
{
    dataSource_->attachContainerOnDevice(
        fguid, guid, password, inherited, false,
        [ended = std::move(ended)](std::optional<std::string>, std::optional<LocalizedError> error) {
            if (error)
                appLog().log("failed to attach container: " + error->localizedDescription() + "\n");
            if (ended)
                ended(std::move(error));
        });
}

void LoginAppDelegate::startAttach(const ContainerKey& key, const std::optional<std::string>& password, bool inherited,
                                   std::string offered)
{
    attachesInFlight_.insert(key);
    attachContainer(key.first, key.second, password, inherited,
                    [self = QPointer<LoginAppDelegate>(this), key, offered = std::move(offered)](
                        std::optional<LocalizedError> error) {
                        Queue::main().async([self, key, offered, error] {
                            if (self)
                                self->attachEnded(key, offered, error);
                        });
                    });
}

void LoginAppDelegate::attachEnded(const ContainerKey& key, const std::string& offered,
                                   const std::optional<LocalizedError>& error)
{
    attachesInFlight_.erase(key);
    if (isRefusal(error))
        attachRefusals_[key] = offered;
    else
        attachRefusals_.erase(key);
}

bool LoginAppDelegate::refusedBefore(const ContainerKey& key, const std::string& offered) const
{
    const auto refusal = attachRefusals_.find(key);
    return refusal != attachRefusals_.end() && refusal->second == offered;
}

void LoginAppDelegate::forgetRefusals(const std::function<bool(const ContainerKey&)>& which)
{
    std::erase_if(attachRefusals_, [&](const auto& entry) { return which(entry.first); });
}

std::string LoginAppDelegate::offering(const std::string& kind, const std::string& secret) const
{
    std::vector<uint8_t> input(offeringSalt_);
    input.insert(input.end(), secret.begin(), secret.end());
    auto digest = Crypto::hashStr(input, Crypto::Hash::sha256);
    explicit_bzero(input.data(), input.size());
    return kind + ":" + digest.value_or(std::string());
}

std::vector<uint8_t> LoginAppDelegate::freshOfferingSalt()
{
    std::random_device random;
    std::vector<uint8_t> salt(32);
    for (auto& byte : salt)
        byte = static_cast<uint8_t>(random());
    return salt;
}

std::set<std::string> LoginAppDelegate::attachesInFlight() const
{
    std::set<std::string> out;
    for (const auto& key : attachesInFlight_)
        out.insert(containerName(key));
    return out;
}

}  // namespace quiven::status

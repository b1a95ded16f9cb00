// The onboarding manager's firmware step and tracking step: the chosen firmware brought onto the
// device being set up (download, install, restart, the wait for its return), and the portable
// device's tracker pairing read and its discoverable mode switched.
#include "onboarding/OnboardingManager.h"

#include "driverclient/CompletionAwaiter.h"
#include "driverclient/DriverClient.h"
#include "foundation/logger/Logger.h"
#include "logpages/LogBLEInfo.h"
#include "onboarding/OnboardingPause.h"
#include "update/UpdateProduct.h"

#include <algorithm>
#include <utility>

namespace quiven {

namespace {

using platform::dispatch::TimeBase;

// Wall time bounds the wait while the pauses run on the monotonic clock. The limit is tested only
// before a poll, so a wait at 119.5 seconds still polls once more and ends about a second later.
constexpr std::chrono::seconds kReconnectDeadline{120};
constexpr std::chrono::seconds kReconnectPoll{1};

// None stands both for no firmware info and for info without its qvn part. Callers compare the
// whole optional, so none before and none after count as the same version.
std::optional<std::string> reportedVersion(const DriverClient& dataSource, const std::string& fguid)
{
    const std::optional<LogFWInfo> fwinfo = dataSource.getFWInfoForDevice(fguid);
    if (!fwinfo || !fwinfo->qvn)
        return std::nullopt;
    return fwinfo->qvn->version;
}

bool isConnected(const DriverClient& dataSource, const std::string& fguid)
{
    const std::vector<std::string> connected = dataSource.connectedDevices();
    return std::find(connected.begin(), connected.end(), fguid) != connected.end();
}

}  // namespace

// Brackets the update with the in-progress flag, which keeps closeIfDeviceRemoved() from closing
// the window while the device is away. The option and the handler are taken by value because
// updateSteps() only borrows them across its suspensions.
QCoro::Task<OnboardingManager::UpdateResult> OnboardingManager::performFirmwareUpdate(FirmwareUpdateOption option,
                                                                                      ProgressHandler progress)
{
    // Keeps the manager alive while the coroutine is suspended, even if its owner lets go of it.
    auto self = shared_from_this();
    auto device = currentDevice();
    if (!device)
        co_return std::unexpected(device.error());
    const std::string fguid = device->fguid;
    // Read before anything is installed, since waitForReconnect() compares later readings with it.
    const std::optional<std::string> previousVersion = reportedVersion(*dataSource_, fguid);
    std::optional<UpdateProduct> product = UpdateProduct::make(fguid, dataSource_);
    if (!product)
        co_return std::unexpected(LocalizedError(ManagerError(ManagerError::firmwareUpdateUnavailable)));

    // The record is replaced whole, so canCancelUpdateCheck is carried over by hand. Both early
    // returns stand above this line and so cannot leave the flag set.
    setFirmware({.isUpdateInProgress = true, .canCancelUpdateCheck = firmware().canCancelUpdateCheck});
    // Its arguments live in this frame, which outlives the awaited steps.
    UpdateResult result = co_await updateSteps(fguid, *product, option, progress, previousVersion);
    // Reached for success and failure alike, as updateSteps() returns its errors as values. The
    // flag must drop before closeIfDeviceRemoved(), which returns at once while it is set; a
    // device that never came back then closes the window here.
    setFirmware({.isUpdateInProgress = false, .canCancelUpdateCheck = firmware().canCancelUpdateCheck});
    closeIfDeviceRemoved();
    co_return result;
}

// Each stage is announced through the handler before it starts, and the first failure ends the run
// with its error. The reference parameters are valid only while the caller's frame waits for this
// coroutine.
QCoro::Task<OnboardingManager::UpdateResult> OnboardingManager::updateSteps(
    const std::string& fguid, const UpdateProduct& product, const FirmwareUpdateOption& option,
    const ProgressHandler& progress, const std::optional<std::string>& previousVersion)
{
    auto self = shared_from_this();
    const auto tell = [&progress](FirmwareUpdateProgress stage) {
        if (progress)
            progress(stage);
    };
    std::filesystem::path image;
    if (const auto* download = std::get_if<FirmwareUpdateOption::Download>(&option.source)) {
        tell(FirmwareUpdateProgress::downloading);
        CompletionAwaiter<std::string> fetch(
            "onboarding firmware download", [copy = product, entry = download->metadata](ValueCompletion<std::string> done) {
                copy.download(entry, [done = std::move(done)](std::string id, std::optional<LocalizedError> error) {
                    done(std::move(id), std::move(error));
                });
            });
        auto fetched = co_await fetch;
        if (!fetched)
            co_return std::unexpected(fetched.error());
        // The download's own result serves only as a success check; the file is looked up by name.
        // With version 1.2.3 a file 1.2.3-a.bin matches and a-1.2.3.bin does not, and the first
        // match in the list wins.
        const std::string version = fullVersion(download->metadata);
        const std::vector<std::filesystem::path> images = product.downloadedImages(fguid, product.productName);
        const auto found = std::find_if(images.begin(), images.end(), [&](const std::filesystem::path& p) {
            return p.filename().string().starts_with(version);
        });
        if (found == images.end())
            co_return std::unexpected(LocalizedError(ManagerError(ManagerError::firmwareUpdateImageMissing)));
        image = *found;
    } else {
        image = std::get<FirmwareUpdateOption::Install>(option.source).file;
    }

    tell(FirmwareUpdateProgress::installing);
    CompletionAwaiter<std::string> install(
        "onboarding firmware install", [copy = product, image](ValueCompletion<std::string> done) {
            // Two paths need the completion, the later callback and the immediate refusal, so both
            // share one object.
            auto shared = std::make_shared<ValueCompletion<std::string>>(std::move(done));
            // A refusal at once means the completion never comes: it is answered here.
            if (std::optional<UpdateError> refused =
                    copy.install(image, [shared](std::string id, std::optional<LocalizedError> error) {
                        (*shared)(std::move(id), std::move(error));
                    }))
                (*shared)(std::string(), LocalizedError(*refused));
        });
    auto installed = co_await install;
    if (!installed)
        co_return std::unexpected(installed.error());
    // Reached only after a successful install: a failed one has returned above and leaves the
    // images in place.
    product.removeAllImages(fguid);

    tell(FirmwareUpdateProgress::restarting);
    auto restarted = co_await dataSource_->restartDevice(fguid);
    if (!restarted)
        co_return std::unexpected(restarted.error());

    tell(FirmwareUpdateProgress::waitingForReconnect);
    co_return co_await waitForReconnect(fguid, previousVersion);
}

// Polls until the device is back, which shows in one of two ways: it was seen missing and is
// connected again, or it reports another version. The second covers a restart that fell between
// two polls, for example from 1.0 to 1.1 with no gap noticed. Reinstalling the same version is
// recognised by the gap alone.
QCoro::Task<OnboardingManager::UpdateResult> OnboardingManager::waitForReconnect(std::string fguid,
                                                                                 std::optional<std::string> previousVersion)
{
    auto self = shared_from_this();
    const std::shared_ptr<const platform::dispatch::TimeSource> source = timeSource_;
    const std::chrono::nanoseconds deadline = source->now(TimeBase::Wall) + kReconnectDeadline;
    bool disappeared = false;
    while (source->now(TimeBase::Wall) < deadline) {
        const bool connected = isConnected(*dataSource_, fguid);
        bool back = false;
        if (!connected)
            disappeared = true;
        else if (disappeared)
            back = true;
        else
            back = reportedVersion(*dataSource_, fguid) != previousVersion;
        // The refresh's outcome becomes the outcome of the whole update, so an error here is
        // reported as a failed update.
        if (back)
            co_return co_await dataSource_->refreshDevices(std::nullopt, false, false);
        // The polls run on the main thread: never one without its pause.
        co_await pauseUntil(source, TimeBase::Monotonic, source->now(TimeBase::Monotonic) + kReconnectPoll);
    }
    co_return std::unexpected(LocalizedError(ManagerError(ManagerError::firmwareReconnectTimeout)));
}

// Cancellation and the current device are checked after the read, because either may have changed
// during the suspension. A late answer for another device is dropped instead of overwriting the
// state of the one now shown.
QCoro::Task<void> OnboardingManager::refreshTracking(std::string fguid, OnboardingTask::CancelFlag cancelled)
{
    auto self = shared_from_this();
    std::optional<LogBLEInfo> record;
    // Without a driver there is no record: as a failed read.
    if (dataSource_) {
        auto read = co_await dataSource_->refreshBLEInfoForDevice(fguid);
        // A failed read and a device without a record both end as none, which applyBLEInfo()
        // publishes as not paired.
        record = read ? *read : std::nullopt;
    }
    // A null flag counts as not cancelled.
    if (cancelled && *cancelled)
        co_return;
    const auto current = setupQueueDevice();
    if (!current || current->fguid != fguid)
        co_return;
    applyBLEInfo(record);
}

// Sends the change to the device and returns the driver's answer; the published pairing state is
// not touched here.
QCoro::Task<OnboardingManager::UpdateResult> OnboardingManager::setTrackingEnabled(bool enabled, std::string fguid)
{
    auto self = shared_from_this();
    // Without a driver the device cannot be reached.
    if (!dataSource_)
        co_return std::unexpected(LocalizedError(ManagerError(ManagerError::currentDeviceUnavailable)));
    co_return co_await dataSource_->setBatteryOfDevice(std::move(fguid), enabled);
}

void OnboardingManager::applyBLEInfo(const std::optional<LogBLEInfo>& info)
{
    // No record, a record without a pair value and a value of false all give false.
    setTracking({.isPaired = info && info->pair.value_or(false)});
}

}  // namespace quiven

// The onboarding manager's firmware options: the newest firmware the catalogue offers for the
// device being set up, to download, or to install from an image downloaded before.
#include "onboarding/OnboardingManager.h"

#include "driverclient/CompletionAwaiter.h"
#include "driverclient/DriverClient.h"
#include "foundation/logger/Logger.h"
#include "update/UpdateProduct.h"

#include <algorithm>
#include <utility>

namespace quiven {

namespace {

using Selected = std::optional<std::vector<FirmwareAPIMetadata>>;

// Newest first: by the version grammar where both texts parse and compare, else by the plain
// text (also for versions of different numbers of parts).
bool newerFirst(const FirmwareUpdateOption& a, const FirmwareUpdateOption& b)
{
    const auto va = UpdateProduct::parseVersion(a.version);
    const auto vb = UpdateProduct::parseVersion(b.version);
    if (va && vb) {
        const auto order = UpdateProduct::compareVersions(*va, *vb);
        // Equal versions fall through to the text comparison, as do pairs that cannot be compared.
        if (order && *order != 0)
            return *order > 0;
    }
    // Text compares character by character, so "1.9" would rank above "1.10"; it decides only
    // where the parsed versions do not.
    return a.version > b.version;
}

// An entry becomes an install if one of the images has a file name starting with its full version,
// otherwise a download. The first matching image in the list wins.
FirmwareUpdateOption optionOf(const FirmwareAPIMetadata& entry, const std::vector<std::filesystem::path>& images)
{
    const std::string version = fullVersion(entry);
    for (const std::filesystem::path& image : images) {
        const std::string name = image.filename().string();
        if (!name.starts_with(version))
            continue;
        const std::optional<FirmwareAPIMetadata> stored = UpdateProduct::storedMetadata(image);
        // The label comes from the metadata stored with the image, or failing that from the whole
        // file name. newerFirst() later sorts by this text.
        const std::string text = stored ? fullVersion(*stored) : name;
        return {text, text, FirmwareUpdateOption::Install{image}};
    }
    return {version, version, FirmwareUpdateOption::Download{entry}};
}

}  // namespace

// Gives at most one option. An empty list means the check succeeded and found nothing to offer,
// which needsFirmwareStep() relies on to leave out the step; a missing device, product or answer
// is an error instead.
QCoro::Task<std::expected<std::vector<FirmwareUpdateOption>, LocalizedError>>
OnboardingManager::firmwareUpdateOptionsForCurrentDevice()
{
    auto self = shared_from_this();
    auto device = currentDevice();
    if (!device)
        co_return std::unexpected(device.error());
    const std::string fguid = device->fguid;
    std::optional<UpdateProduct> product = UpdateProduct::make(fguid, dataSource_);
    if (!product)
        co_return std::unexpected(LocalizedError(ManagerError(ManagerError::firmwareUpdateUnavailable)));

    const std::optional<LogFWInfo> fwinfo = dataSource_->getFWInfoForDevice(fguid);
    const std::optional<QvnInfo> qvn = fwinfo ? fwinfo->qvn : std::nullopt;
    // A device without this record is still checked, with empty texts for version and model.
    const std::string deviceVersion = qvn && qvn->version ? *qvn->version : std::string();
    const std::string deviceModel = qvn && qvn->model ? *qvn->model : std::string();

    // The check answers once, on the product's queue.
    CompletionAwaiter<Selected> check("firmware options check", [product = *product, deviceVersion,
                                                                  deviceModel](ValueCompletion<Selected> done) {
        // The closure holds its own copies of the product and both texts, and turns the callback
        // into a value this coroutine can await.
        product.checkNow(deviceVersion, deviceModel, true,
                         [done = std::move(done)](Selected selected, std::optional<LocalizedError> error) {
                             done(std::move(selected), std::move(error));
                         });
    });
    std::expected<Selected, LocalizedError> checked = co_await check;
    if (!checked) {
        // The cause is kept in the log only; the caller gets the general error, whose text tells
        // the user to try again.
        Logger::shared().logError(
            "Firmware update cloud check failed during onboarding: " + checked.error().localizedDescription(),
            LogCategory::onboarding);
        co_return std::unexpected(LocalizedError(ManagerError(ManagerError::firmwareUpdateCheckFailed)));
    }
    // A successful check may come without a selection, which becomes an empty list and not an
    // error.
    const std::vector<FirmwareAPIMetadata> selected = checked->value_or(std::vector<FirmwareAPIMetadata>{});

    const std::vector<std::filesystem::path> images = product->downloadedImages(fguid, product->productName);
    std::vector<FirmwareUpdateOption> options;
    for (const FirmwareAPIMetadata& entry : selected)
        options.push_back(optionOf(entry, images));
    // The sort must come before the cut, as the first element is the one kept: of 1.5.1 and 1.6.0
    // only 1.6.0 remains. Options that rank equal keep the catalogue's order.
    std::stable_sort(options.begin(), options.end(), newerFirst);
    if (options.size() > 1)
        options.resize(1);
    co_return options;
}

}  // namespace quiven

/*
 * Finds updates for the attached devices and for the application, and reports them to the client's
 * UI delegate and, on request, as user notifications. Images already downloaded come first: if
 * there are some, they are offered for installation and no remote query is made. Otherwise a
 * worker on a global queue queries one product after another, blocking its thread for each answer.
 * The first failed query ends the run. The completion runs once on each path, on the main queue
 * for local results and on the worker's thread for remote ones.
 */
#include "update/Update.h"

#include "deviceapi/UserInterface.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/host/AppLog.h"
#include "foundation/iokit/IOKitHelpers.h"
#include "foundation/logger/Logger.h"
#include "platform/bundle/Bundle.h"
#include "notifications/QuivenUserNotification.h"

#include <cstdio>
#include <cstdlib>

namespace quiven {

namespace {

// Empty when the bundle has no such entry.
std::string applicationVersion() { return platform::bundle::infoString("com.quiven.version").value_or(""); }

std::string fileNames(const std::vector<std::filesystem::path>& files)
{
    std::string out;
    for (size_t i = 0; i < files.size(); ++i)
        out += (i ? "," : "") + files[i].filename().string();
    return out;
}

// A product without images and one with an empty image list both count as offering nothing.
bool offersSomething(const std::vector<UpdateProduct>& products)
{
    for (const auto& p : products)
        if (p.images && p.images->count() > 0)
            return true;
    return false;
}

// Without a UI delegate the error is dropped, and the caller still has to run the completion
// itself.
void failed(const std::shared_ptr<DriverClient>& dataSource, bool notify, const UpdateError& error)
{
    if (auto ui = dataSource->uiDelegate())
        ui->updateCheckFailed(notify, error);
}

// The version and model of a device's firmware record, each empty when missing.
std::pair<std::string, std::string> deviceFacts(const std::shared_ptr<DriverClient>& dataSource, const std::string& fguid)
{
    const auto fwinfo = dataSource->getFWInfoForDevice(fguid);
    if (!fwinfo || !fwinfo->qvn)
        return {"", ""};
    return {fwinfo->qvn->version.value_or(""), fwinfo->qvn->model.value_or("")};
}

}  // namespace

// The completion only marks the end of the check and carries no result. For downloaded images it
// runs before the notifications and the delegate call, so it must not rely on either having
// happened.
void Update::checkForUpdates(std::shared_ptr<DriverClient> dataSource, bool notify, std::function<void()> completion) const
{
    if (!platform::dispatch::Queue::main().isCurrent()) {
        std::fprintf(stderr, "Update::checkForUpdates called off the main queue\n");
        std::abort();
    }
    if (!dataSource) {
        // No driver client: nothing is attached and nobody can be told.
        if (completion)
            completion();
        return;
    }
    auto candidates = downloadedInstallCandidates(dataSource);
    if (!offersSomething(candidates)) {
        checkAllRemote(std::move(dataSource), notify, std::move(completion));
        return;
    }
    if (completion)
        completion();
    // The flag governs notifications alone; the delegate hears of the updates either way.
    if (notify)
        postUpdateNotifications(candidates, dataSource);
    if (auto ui = dataSource->uiDelegate())
        ui->updatesAvailable(candidates, dataSource);
}

// Not a pure query: it calls removeStaleImages on each product and takes the files that call
// returns as the install candidates. A product with none is left out, so each one returned has
// images and the install type.
std::vector<UpdateProduct> Update::downloadedInstallCandidates(const std::shared_ptr<DriverClient>& dataSource) const
{
    std::vector<UpdateProduct> out;
    for (const auto& fguid : dataSource->connectedDevices()) {
        auto product = UpdateProduct::make(fguid, dataSource);
        if (!product)
            continue;
        auto urls = product->removeStaleImages();
        if (urls.empty())
            continue;
        Logger::shared().log("Downloaded firmware install candidate found: fguid=" + fguid + " fromVersion=" +
                                 product->currentVersionStr + " candidateVersion=" + fileNames(urls) + " decision=update",
                             LogCategory::updateProduct);
        product->images = UpdateImages::install(std::move(urls));
        product->updateType = UpdateType::install;
        out.push_back(std::move(*product));
    }
    // The application is made without a device GUID, so its downloaded images are found even when
    // no device is attached. The host's serial number identifies it instead.
    const std::string host = hostSerialNumber();
    auto app = UpdateProduct::make(FirmwareAPIImageName::macOS, applicationVersion(), std::nullopt, host, dataSource);
    if (app) {
        auto urls = app->removeStaleImages();
        if (!urls.empty()) {
            Logger::shared().log("Downloaded macOS install candidate found: hostID=" + host + " fromVersion=" +
                                     app->currentVersionStr + " candidateVersion=" + fileNames(urls) + " decision=update",
                                 LogCategory::updateProduct);
            app->images = UpdateImages::install(std::move(urls));
            app->updateType = UpdateType::install;
            out.push_back(std::move(*app));
        }
    }
    return out;
}

// The version and serial number are read here, before the change of queue. The closure holds a
// copy of this object and a share of the client, so the caller may let go of both while the worker
// runs.
void Update::checkAllRemote(std::shared_ptr<DriverClient> dataSource, bool notify, std::function<void()> completion) const
{
    const std::string appVersion = applicationVersion();
    const std::string host = hostSerialNumber();
    platform::dispatch::Queue::global(platform::dispatch::QoS::UserInitiated)
        .async([self = *this, dataSource = std::move(dataSource), notify, completion = std::move(completion), appVersion,
                host] { self.checkAllRemoteWorker(dataSource, notify, completion, appVersion, host); });
}

// Must stay off the main queue, because each query blocks the thread until it is answered. Every
// return below has to be preceded by exactly one call of complete().
void Update::checkAllRemoteWorker(const std::shared_ptr<DriverClient>& dataSource, bool notify,
                                  const std::function<void()>& completion, const std::string& appVersion,
                                  const std::string& hostID) const
{
    auto complete = [&] {
        if (completion)
            completion();
    };
    std::vector<UpdateProduct> products;
    if (dataSource->connectedDevices().empty()) {
        // The application is not asked either: its query goes with an attached device's token.
        failed(dataSource, notify, UpdateError::noDevice());
        complete();
        return;
    }

    // One product at a time; false when it failed and the run has ended.
    auto check = [&](UpdateProduct& product, const std::string& fguid, const char* what) {
        // For the application too these are the firmware version and model of the device whose
        // GUID is passed, not the application's own.
        const auto [version, model] = deviceFacts(dataSource, fguid);
        platform::dispatch::Group group;
        std::optional<LocalizedError> error;
        // Entered before the query starts, so that the wait below cannot pass before the answer
        // has come.
        group.enter();
        product.checkNow(version, model, false,
                         [&](std::optional<std::vector<FirmwareAPIMetadata>> list, std::optional<LocalizedError> e) {
                             // An error takes precedence over a list. With neither, the product
                             // keeps the images it was made with.
                             if (e) {
                                 appLog().log(std::string(what) + " update.checkNow() failed: " + e->localizedDescription());
                                 error = std::move(e);
                             } else if (list) {
                                 product.images = UpdateImages::download(std::move(*list));
                                 product.updateType = UpdateType::download;
                             }
                             // Has to come last: the callback writes to locals by reference, and
                             // once the wait is released this frame may be gone.
                             group.leave();
                         });
        group.wait();
        // One failure ends the whole check. Updates already found for earlier products are
        // discarded and only the error is reported.
        if (error) {
            failed(dataSource, notify, UpdateError::updateCheck(error->localizedDescription()));
            complete();
            return false;
        }
        if (product.images && product.images->count() > 0)
            products.push_back(product);
        return true;
    };

    for (const auto& fguid : dataSource->connectedDevices()) {
        auto product = UpdateProduct::make(fguid, dataSource);
        if (!product)
            continue;
        if (!check(*product, fguid, "fw"))
            return;
    }
    // Read again because a device may have been detached during the queries above. If none is left
    // the application is skipped, and the updates found so far are still offered.
    const auto devices = dataSource->connectedDevices();
    if (!devices.empty()) {
        auto app = UpdateProduct::make(FirmwareAPIImageName::macOS, appVersion, devices.front(), hostID, dataSource);
        if (app && !check(*app, devices.front(), "sw"))
            return;
    }
    // Runs before the outcome is announced, whereas the failure paths above report their error
    // first.
    complete();
    if (!offersSomething(products)) {
        failed(dataSource, notify, UpdateError::noneAvailable());
        return;
    }
    if (notify)
        postUpdateNotifications(products, dataSource);
    if (auto ui = dataSource->uiDelegate())
        ui->updatesAvailable(products, dataSource);
}

// One image with a known version gives a notification naming that version; three images give the
// plural one, without versions. A count of zero, or a single image whose version is unknown, posts
// nothing.
void Update::postUpdateNotifications(const std::vector<UpdateProduct>& products,
                                     const std::shared_ptr<DriverClient>& dataSource) const
{
    for (const auto& product : products) {
        if (!product.images)
            continue;
        const size_t count = product.images->count();
        const auto single = product.images->singleVersion();
        if (product.productName == FirmwareAPIImageName::macOS) {
            if (count == 1 && single)
                QuivenUserNotification::appUpdateAvailable(*single);
            else if (count > 1)
                QuivenUserNotification::appUpdatesAvailable();
            continue;
        }
        // Looked up only for devices, since the application's notifications carry neither a device
        // name nor a GUID.
        const std::string name = deviceName(dataSource->getHWConfForDevice(product.deviceGUID),
                                            dataSource->getFWInfoForDevice(product.deviceGUID), product.deviceGUID);
        if (count == 1 && single)
            QuivenUserNotification::firmwareUpdateAvailable(name, *single, product.deviceGUID);
        else if (count > 1)
            QuivenUserNotification::firmwareUpdatesAvailable(name, product.deviceGUID);
    }
}

}  // namespace quiven

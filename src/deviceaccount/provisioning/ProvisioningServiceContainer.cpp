// The device's container: all the space of the RAID-6 layout, the device's name, APFS, the
// caller's password, and its recovery keys backed up once the caller has it.
#include "deviceaccount/provisioning/ProvisioningService.h"

#include "deviceaccount/provisioning/ProvisioningServiceError.h"
#include "deviceapi/StoragePasswordState.h"
#include "deviceapi/UserInterface.h"
#include "driver/nvme_identify.h"
#include "driverclient/CompletionAwaiter.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/driverchecks/ContainerFormat.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogSpace.h"
#include "platform/dispatch/Dispatch.h"

namespace quiven {

namespace {

constexpr ContainerFormat kLayout = ContainerFormat::raid6;
constexpr StoragePasswordState kPasswordState = StoragePasswordState::inherited;
constexpr const char* kType = "apfsi";  // the "APFS" entry of the format choices

std::unexpected<LocalizedError> containerError(const DriverError& cause)
{
    return std::unexpected(LocalizedError(ProvisioningServiceError::containerError(cause.localizedDescription())));
}

}  // namespace

QCoro::Task<ProvisioningService::Result> ProvisioningService::createContainer(std::string fguid,
                                                                               std::optional<std::string> password)
{
    auto self = shared_from_this();
    const std::optional<LogSpace> space = dataSource_->getSpaceInfoForDevice(fguid);
    const std::optional<LogHWConf> hwconf = dataSource_->getHWConfForDevice(fguid);
    const std::optional<LogFWInfo> fwinfo = dataSource_->getFWInfoForDevice(fguid);
    const std::string name = deviceName(hwconf, fwinfo, fguid);
    const size_t layout = rawValue(kLayout);

    // The layout's maximum is the capacity; a device that names none, or a negative one, has no
    // space to offer for it.
    if (!space || !space->lfmax || space->lfmax->size() <= layout || (*space->lfmax)[layout] < 0)
        co_return std::unexpected(LocalizedError(ProvisioningServiceError(ProvisioningServiceError::Case::spaceError)));
    const auto capacity = static_cast<uint64_t>((*space->lfmax)[layout]);

    const auto formats = dataSource_->getLBAFormatsForDevice(fguid);
    if (!formats || formats->size() <= layout)
        co_return std::unexpected(LocalizedError(DriverError::missingFormats));
    // A block size of 0 would only be refused by the device after the caller had been told
    // nothing of the cause.
    const uint64_t blksize = nvme_lbaf_block_size((*formats)[layout]);
    if (blksize == 0)
        co_return std::unexpected(LocalizedError(DriverError::missingFormats));

    auto created = co_await dataSource_->createContainerOnDevice(fguid, capacity, rawValue(kLayout), blksize, password,
                                                                 static_cast<int32_t>(kPasswordState), name, kType,
                                                                 std::nullopt);
    if (!created)
        co_return std::unexpected(
            LocalizedError(ProvisioningServiceError::containerError(created.error().localizedDescription())));
    if (!*created)
        co_return containerError(DriverError::containerDNE);
    const std::string bsdName = **created;
    const std::optional<std::string> nguid = dataSource_->getContainerGUID(bsdName);
    if (!nguid)
        co_return containerError(DriverError::containerDNE);

    auto formatted = co_await dataSource_->formatContainerOnDevice(fguid, name, bsdName, kType);
    if (!formatted) {
        // An unformatted container would only take the device's space; whatever the deletion
        // answers, the caller hears of the format.
        // Built before the await, not inside it: g++ 12 destroys a lambda made within an await
        // expression twice.
        CompletionAwaiter<std::optional<std::string>> deletion(
            "createContainer(fguid:password:)", [&](CompletionFor<std::optional<std::string>>::type done) {
                dataSource_->deleteContainerOnDevice(fguid, *nguid, std::move(done));
            });
        co_await deletion;
        co_return containerError(DriverError::formatFailed);
    }

    // The caller may show the new container at once; the backup follows on its own. The
    // container inherits the device's password, so its keys open only as the device's: asked as
    // the container's own, the device refuses the password and the keys are never kept.
    std::weak_ptr<DriverClient> client = dataSource_;
    platform::dispatch::Queue::main().async([client, fguid, nguid, password] {
        auto driver = client.lock();
        if (!driver)
            return;
        if (auto ui = driver->uiDelegate())
            ui->backupContainerKeys(fguid, nguid, password, kPasswordState == StoragePasswordState::inherited, [] {});
    });
    co_return Result();
}

}  // namespace quiven

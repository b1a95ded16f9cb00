// The device's container: all the space of the RAID-6 layout, the device's name, APFS, the
// caller's password, and its recovery keys backed up once the caller has it. The making itself
// is the one the New Container sheet uses.
#include "deviceaccount/provisioning/ProvisioningService.h"

#include "deviceaccount/provisioning/ProvisioningServiceError.h"
#include "deviceapi/StoragePasswordState.h"
#include "driver/nvme_identify.h"
#include "driverclient/DriverClient.h"
#include "driverclient/creation/ContainerCreation.h"
#include "foundation/DisplayNames.h"
#include "foundation/driverchecks/ContainerFormat.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogSpace.h"

namespace quiven {

namespace {

constexpr ContainerFormat kLayout = ContainerFormat::raid6;
constexpr StoragePasswordState kPasswordState = StoragePasswordState::inherited;
constexpr const char* kType = "apfsi";  // the "APFS" entry of the format choices

std::unexpected<LocalizedError> containerError(const LocalizedError& cause)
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

    ContainerCreation creation;
    creation.fguid = fguid;
    creation.container = {.capacity = capacity,
                          .flbas = rawValue(kLayout),
                          .blksize = blksize,
                          .pwd = std::move(password),
                          .state = kPasswordState,
                          .name = name,
                          .type = kType};
    // The caller may show the new container at once. The container inherits the device's
    // password, so its keys open only as the device's: asked as the container's own, the device
    // would refuse the password and the keys would never be kept.
    creation.backup = ContainerCreation::Backup::afterFormat;
    // The set-up writes no log line of its own: no log name.
    auto created = co_await quiven::createContainer(dataSource_, std::move(creation));
    if (!created)
        co_return containerError(created.error().step == ContainerCreationFailure::Step::format
                                     ? LocalizedError(DriverError::formatFailed)
                                     : created.error().error);
    co_return Result();
}

}  // namespace quiven

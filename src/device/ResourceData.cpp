/*
 * Returns the bytes of a finished resource command. The constructor allocates a buffer of the
 * requested size; rmDone takes the context back, checks the device's byte count against that size,
 * copies that many bytes and frees the buffer.
 */
#include "device/ResourceData.h"

#include "device/CommandRoad.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

ResourceData::ResourceData(std::shared_ptr<DeviceClient> self, size_t rmSize, Completion completion)
    : rmSelf(std::move(self)),
      rmBuffer(CommandRoad::allocateBuffer(rmSize, CommandRoad::pageSize())),
      rmSize(rmSize),
      rmCompletion(std::move(completion))
{
}

void rmDone(void* context, uint32_t cdw0, uint16_t status)
{
    auto r = CommandRoad::takeBack(context, &ResourceData::rmSelf, "rmDone", true);
    ResourceData& data = *r.context;
    auto error = CommandRoad::statusError(status, StatusErrors::plain);
    std::optional<std::vector<uint8_t>> bytes;
    // With an rmSize of 4096, a count of 4096 is accepted and 4097 refused. A count of 0 gives an
    // empty vector, which the caller can tell from the missing one of a failure.
    if (error) {
        appLog().log(fmt::format("rmDone: error 0x{:x}", status));
    } else if (cdw0 > data.rmSize) {
        appLog().log(fmt::format("rmDone: {} bytes returned for a buffer of {}", cdw0, data.rmSize));
        error = DriverError::decodeFailed;
    } else {
        const auto* start = static_cast<const uint8_t*>(data.rmBuffer);
        bytes.emplace(start, start + cdw0);
    }
    CommandRoad::hop(*r.driver, [r, bytes = std::move(bytes), error]() mutable {
        r.context->rmCompletion(std::move(bytes), CommandRoad::localized(error));
    });
    CommandRoad::freeBuffer(data.rmBuffer);
    data.rmBuffer = nullptr;
}

}  // namespace quiven

/*
 * Builds the request context of a container command and finishes the command when the library
 * reports. containerOpDone takes the context back, works out the busy state, the error and the
 * result text on the library's thread, and leaves everything that touches the device client or the
 * caller to blocks on the driver client's queue. The page lives only until containerOpDone
 * returns, while the context lives on in those blocks until the completion has run.
 */
#include "device/ContainerOpData.h"

#include "device/CommandRoad.h"
#include "driver/nvme_status.h"
#include "foundation/host/AppLog.h"

#include <cstring>
#include <fmt/format.h>

namespace quiven {

namespace {

// The text at the start of the page up to its first zero byte; none when it is empty or has
// no zero byte within the page.
std::optional<std::string> terminatedText(const void* page, size_t size)
{
    // The search is bounded by the page size, so a page without a zero byte is never read past its
    // end.
    const void* nul = std::memchr(page, 0, size);
    if (!nul || nul == page)
        return std::nullopt;
    return std::string(static_cast<const char*>(page), static_cast<const char*>(nul));
}

}  // namespace

ContainerOpData::ContainerOpData(std::shared_ptr<DeviceClient> self, std::string fguid, std::string nguid,
                                 ContainerOp kind, Completion completion)
    : dataSelf(std::move(self)),
      dataFGUID(std::move(fguid)),
      dataNGUID(std::move(nguid)),
      dataKind(kind),
      dataOutput(CommandRoad::allocateBuffer(CommandRoad::pageSize(), CommandRoad::pageSize())),
      dataSize(CommandRoad::pageSize()),
      dataCompletion(std::move(completion))
{
}

std::shared_ptr<ContainerOpData> makeContainerOpData(const std::shared_ptr<DeviceClient>& client, ContainerOp kind,
                                                     std::string nguid, ContainerOpData::Completion completion)
{
    // The device GUID is copied from the client here, while create's container GUID stays empty.
    return std::make_shared<ContainerOpData>(client, client->deviceFGUID(), std::move(nguid), kind,
                                             std::move(completion));
}

void containerOpDone(void* context, uint32_t, uint16_t status)
{
    auto r = CommandRoad::takeBack(context, &ContainerOpData::dataSelf, "containerOpDone", true);
    ContainerOpData& data = *r.context;
    const bool missingKey = nvme_status_sct(status) == 7 && nvme_status_sc(status) == 6;
    // A delete or terminate that the device refused leaves the container as it was: not busy.
    const bool refusedEnd =
        status != 0 && (data.dataKind == ContainerOp::delete_ || data.dataKind == ContainerOp::terminate);
    // This block is queued before the one that leads to the completion, so the caller finds the
    // new state. Status 7/6 gives donotretry for an attach but idle for a detach; a delete that
    // succeeded queues nothing here.
    if (data.dataKind == ContainerOp::attach || data.dataKind == ContainerOp::detach || refusedEnd) {
        const auto state = data.dataKind == ContainerOp::attach && missingKey ? StorageBusyState::donotretry
                                                                              : StorageBusyState::idle;
        CommandRoad::hop(*r.driver, [r, state] {
            // The container is looked up again on the queue, since it may have left the map since
            // the command was sent.
            auto it = r.client->storageDevices().find(r.context->dataNGUID);
            if (it != r.client->storageDevices().end())
                it->second->setBusyState(state);
        });
    }
    auto error = CommandRoad::statusError(status, StatusErrors::container);
    if (error) {
        appLog().log(fmt::format("containerOpDone({}): error 0x{:x}", containerOpName(data.dataKind), status));
        CommandRoad::hop(*r.driver, [r, error] { r.context->dataCompletion(std::nullopt, CommandRoad::localized(error)); });
    } else {
        // The text is copied out of the page now, because the page is freed below, possibly before
        // the block runs.
        std::optional<std::string> result;
        if (data.dataKind == ContainerOp::create)
            result = terminatedText(data.dataOutput, data.dataSize);
        CommandRoad::hop(*r.driver, [r, result] {
            // The refresh's own outcome is ignored: the command has succeeded, so the caller gets
            // the result without an error.
            r.driver->enqueueRefresh(r.client->deviceFGUID(), false, [context = r.context, result](auto) {
                context->dataCompletion(result, std::nullopt);
            });
        });
    }
    CommandRoad::freeBuffer(data.dataOutput);
    // The queued blocks still share the context, so it must not keep a pointer to freed memory.
    data.dataOutput = nullptr;
}

}  // namespace quiven

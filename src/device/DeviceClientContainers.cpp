// A container's life on the device: create, delete, attach, detach, import and terminate, and
// terminate of every container. Delete, detach and terminate eject the container's volumes
// first and send their command only once that eject has succeeded.
#include "device/DeviceClient.h"

#include "device/ContainerCommand.h"
#include "device/StopProgram.h"
#include "driver/DriverInterface.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

// Turns each container request into a driver command whose outcome goes to the caller's
// completion. Create, attach and import use runContainerOp directly, the last two after
// startContainerCommand has supplied target and port. Delete, detach and terminate only choose the
// arguments for ejectThenSend, which waits on a dispatch group and then sends from queue_.
// terminateAllContainers starts one terminate for each registered container and reports once after
// they have all ended.
void DeviceClient::createContainer(const NewContainer& container, TextCompletion completion)
{
    runContainerOp(*this, ContainerOp::create, "", completion, [&](uint16_t cntlid, ContainerOpData& data, void* value) {
        // By name: a field moved in the driver's record fails to compile here instead of
        // taking another field's value.
        const driver_new_container made{.capacity = container.capacity,
                                        .lbaf = container.flbas,
                                        .blksize = container.blksize,
                                        .pwd = optionalText(container.pwd),
                                        .pwd_state = static_cast<uint32_t>(container.state),
                                        .name = container.name.c_str(),
                                        .type = container.type.c_str(),
                                        .projid = optionalText(container.projid)};
        // The record points into the strings of `container` and itself lives only inside this
        // lambda, so its pointers are meant for the length of this call.
        driver_cmd_create_container(connectHandle_, cntlid, made, driver_buf{data.dataOutput, data.dataSize},
                                    containerOpDone, value);
    });
}

void DeviceClient::attachContainer(const std::string& nguid, const std::optional<std::string>& password,
                                   bool isDevice, bool force, TextCompletion completion)
{
    auto start = startContainerCommand(*this, nguid, completion);
    // An empty start ends the request without a call to completion here; startContainerCommand was
    // handed the completion, so reporting the refusal belongs there.
    if (!start)
        return;
    start->target.device->setBusyState(StorageBusyState::attaching);
    runContainerOp(
        *this, ContainerOp::attach, nguid, completion,
        [&](uint16_t cntlid, ContainerOpData&, void* value) {
            driver_cmd_attach_container(connectHandle_, cntlid, start->target.nsid, optionalText(password), isDevice,
                                        force, containerOpDone, value);
        },
        &start->port);
}

void DeviceClient::importContainer(const std::string& nguid, TextCompletion completion)
{
    auto start = startContainerCommand(*this, nguid, completion);
    if (!start)
        return;
    runContainerOp(
        *this, ContainerOp::import, nguid, completion,
        [&](uint16_t cntlid, ContainerOpData&, void* value) {
            driver_cmd_import_container(connectHandle_, cntlid, start->target.nsid, containerOpDone, value);
        },
        &start->port);
}

// The shape delete, detach and terminate share: eject (when asked), wait, then the command,
// which is sent only when the eject succeeded and the client is still there.
void DeviceClient::ejectThenSend(ContainerOp kind, const std::string& nguid, bool eject, bool force,
                                 TextCompletion completion)
{
    auto start = startContainerCommand(*this, nguid, completion);
    if (!start)
        return;
    // Terminating a container that is not attached counts as done: the completion runs at once,
    // inside this call, with neither text nor error. Delete and detach go on whatever the attach
    // state.
    if (kind == ContainerOp::terminate && !start->target.device->isAttached()) {
        completion(std::nullopt, std::nullopt);
        return;
    }
    // Shared between the eject callback, which writes it, and the notify block, which reads it.
    // The write comes before group.leave(), so the block sees the final value.
    auto failure = std::make_shared<std::optional<LocalizedError>>();
    platform::dispatch::Group group;
    if (eject) {
        group.enter();
        ejectContainer(nguid, force, [failure, group, kind](auto, std::optional<LocalizedError> error) {
            if (error) {
                appLog().log(fmt::format("eject failed before {}: {}", containerOpName(kind),
                                         error->localizedDescription()));
                *failure = std::move(error);
            }
            group.leave();
        });
    }
    // Without an eject the group was never entered, and the block is queued straight away. It
    // takes a copy of `start` because the local one is gone by the time it runs.
    group.notify(queue_, [weak = weak_from_this(), start = *start, kind, nguid, force, failure, completion] {
        auto self = weak.lock();
        if (!self) {
            completion(std::nullopt, LocalizedError(DriverError::deviceDNE));
            return;
        }
        if (*failure) {
            completion(std::nullopt, *failure);
            return;
        }
        StorageDevice& device = *start.target.device;
        const uint32_t nsid = start.target.nsid;
        // Set only after the eject has succeeded, so a failed eject does not leave the device
        // marked busy by this method. A kind other than delete or detach is handled as terminate,
        // here and in the choice of command below.
        device.setBusyState(kind == ContainerOp::delete_  ? StorageBusyState::deleting
                            : kind == ContainerOp::detach ? StorageBusyState::detaching
                                                          : StorageBusyState::terminating);
        const uint32_t con = self->connectHandle_;
        runContainerOp(
            *self, kind, nguid, completion,
            [&](uint16_t cntlid, ContainerOpData&, void* value) {
                if (kind == ContainerOp::delete_)
                    driver_cmd_delete_container(con, cntlid, nsid, device.guid().c_str(), containerOpDone, value);
                else if (kind == ContainerOp::detach)
                    driver_cmd_detach_container(con, cntlid, nsid, nguid.c_str(), force, containerOpDone, value);
                else
                    driver_cmd_terminate_container(con, cntlid, nsid, nguid.c_str(), containerOpDone, value);
            },
            &start.port);
    });
}

void DeviceClient::deleteContainer(const std::string& nguid, TextCompletion completion)
{
    // Delete asks for a forced eject in every case; its callers have no say in it.
    ejectThenSend(ContainerOp::delete_, nguid, true, true, std::move(completion));
}

void DeviceClient::detachContainer(const std::string& nguid, bool force, TextCompletion completion)
{
    // The caller's force applies twice, to the eject and to the driver's detach command.
    ejectThenSend(ContainerOp::detach, nguid, true, force, std::move(completion));
}

void DeviceClient::terminateContainer(const std::string& nguid, bool eject, bool force, TextCompletion completion)
{
    // Here force matters only to the eject, since the terminate command takes no such argument;
    // with eject false it has no effect.
    ejectThenSend(ContainerOp::terminate, nguid, eject, force, std::move(completion));
}

void DeviceClient::terminateAllContainers(ErrorCompletion completion)
{
    if (!driverHandle_.lock())
        stopProgram("terminateAllContainers: no driver handle");
    queue_.assertCurrent();
    auto last = std::make_shared<std::optional<LocalizedError>>();
    platform::dispatch::Group group;
    // The guids are copied first, so a terminate that changes storageDevices_ cannot upset the
    // loop that starts them.
    std::vector<std::string> guids;
    for (const auto& [guid, device] : storageDevices_)
        guids.push_back(guid);
    for (const auto& guid : guids) {
        // Entered before the call because an unattached container completes inside
        // terminateContainer, and its leave() needs a matching enter().
        group.enter();
        terminateContainer(guid, false, false, [last, group](auto, std::optional<LocalizedError> error) {
            // One failure does not stop the others. If two of three containers fail, the caller
            // gets the error that arrived last, and the other one is overwritten.
            if (error)
                *last = std::move(error);
            group.leave();
        });
    }
    // With no containers registered the group is empty, and the completion still runs, through
    // queue_ and without an error.
    group.notify(queue_, [last, completion] { completion(*last); });
}

}  // namespace quiven

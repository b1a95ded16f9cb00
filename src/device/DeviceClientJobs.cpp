// Device jobs, pool events, the label and the device resources: one vendor admin command each.
// The resource commands move their data in a buffer of the running port's transfer size.
#include "device/DeviceClient.h"

#include "deviceapi/DriverError.h"
#include "device/AsyncData.h"
#include "device/CommandRoad.h"
#include "device/ResourceData.h"
#include "driver/DriverInterface.h"
#include "platform/iokit/user_client_request.h"

#include <cstring>
#include <string>

namespace quiven {

namespace {

constexpr uint8_t kResourceWrite = NVME_OP_RM_WRITE;
constexpr uint8_t kResourceRead = NVME_OP_RM_READ;
// Both values travel in the same driver_cmd_job_kill command, where this number alone tells
// suspending from resuming.
constexpr uint32_t kSuspendJob = 2, kResumeJob = 3;

// The resource command through the running port: the buffer is that port's transfer size, so
// the port is chosen before the context is made.
void sendResource(DeviceClient& client, uint8_t opcode, uint32_t type, uint32_t gid, const std::vector<uint8_t>& data,
                  const DeviceClient::ResourceCompletion& completion)
{
    auto port = client.runningPort();  // asserts the driver client's queue
    // A transfer size of 0 would give a buffer of no bytes. sendHandoff takes 0 as "no limit", but
    // here the size is needed to make the buffer, so the command is refused.
    if (!port || port->mdts() == 0) {
        completion(std::nullopt, LocalizedError(DriverError::driverDNE));
        return;
    }
    // Larger data is refused, not cut off. The check also protects the copy below, whose target is
    // exactly this size; data that fills the buffer completely still fits.
    if (data.size() > port->mdts()) {
        completion(std::nullopt, LocalizedError(DriverError::encodeFailed));
        return;
    }
    const size_t size = static_cast<size_t>(port->mdts());
    // The chosen port is passed along, so the command leaves through the port whose size the
    // buffer has and not through another running one.
    CommandRoad::run<ResourceData>(
        client, completion,
        [&](std::shared_ptr<DeviceClient> self, const ResourceData::Completion& c) {
            auto context = std::make_shared<ResourceData>(std::move(self), size, c);
            // A read brings an empty vector, whose data() may be null, and memcpy must not be
            // given a null pointer even for 0 bytes.
            if (!data.empty())
                std::memcpy(context->rmBuffer, data.data(), data.size());
            return context;
        },
        [&](const DriverPort& p, ResourceData& context, void* value) {
            // The length given is the whole buffer, not the data: writing 10 bytes through a port
            // with a transfer size of 4096 still passes 4096.
            driver_admin_cmd(client.connectHandle(), p.cntlid(), opcode, type, gid, rmDone,
                             {context.rmBuffer, context.rmSize}, value);
        },
        &*port);
}

}  // namespace

// The name is copied into a string because the driver call wants text that ends in a zero byte.
// The lambda refers to that local string and must run before this method returns.
void DeviceClient::startJob(JobName name, ErrorCompletion completion)
{
    const std::string text(rawValue(name));
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        driver_cmd_start_job(connectHandle_, cntlid, text.c_str(), asyncDone, value);
    });
}

// Suspending is a job kill command with its own sub-value; the job is named by id and the command
// does not check here that it exists.
void DeviceClient::suspendJob(uint32_t jobid, ErrorCompletion completion)
{
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        driver_cmd_job_kill(connectHandle_, cntlid, jobid, kSuspendJob, asyncDone, value);
    });
}

// The counterpart of suspendJob, differing from it in the sub-value alone.
void DeviceClient::resumeJob(uint32_t jobid, ErrorCompletion completion)
{
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        driver_cmd_job_kill(connectHandle_, cntlid, jobid, kResumeJob, asyncDone, value);
    });
}

void DeviceClient::startPoolEvent(uint32_t event, ErrorCompletion completion)
{
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        driver_cmd_start_pool_event(connectHandle_, cntlid, event, asyncDone, value);
    });
}

// `op` and `arg` are passed on unchecked, so an unsuitable pair shows up as the command's error in
// the completion.
void DeviceClient::reloadLabel(uint32_t op, uint32_t arg, ErrorCompletion completion)
{
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        driver_cmd_reload_label(connectHandle_, cntlid, op, arg, asyncDone, value);
    });
}

// The empty data marks that there is nothing to copy in; the buffer still has the port's full
// transfer size.
void DeviceClient::readResource(uint32_t type, uint32_t gid, ResourceCompletion completion)
{
    sendResource(*this, kResourceRead, type, gid, {}, completion);
}

// The completion is the same kind as for a read. Data larger than the running port's transfer size
// ends with encodeFailed before a command is made.
void DeviceClient::writeResource(uint32_t type, uint32_t gid, std::vector<uint8_t> data,
                                 ResourceCompletion completion)
{
    sendResource(*this, kResourceWrite, type, gid, data, completion);
}

}  // namespace quiven

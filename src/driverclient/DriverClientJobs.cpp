// Work inside the device and raw data to and from it: jobs, pool events, the device's resources
// and its label. The driver client adds nothing to these values; the device client builds and
// sends the commands.
#include "driverclient/DriverClient.h"

#include "driverclient/OperationFrame.h"

#include <QCoroTask>

namespace quiven {

void DriverClient::startJobOnDevice(const std::string& fguid, JobName job, ErrorCompletion completion)
{
    // The caller's completion is moved into the frame, and the lambda answers through the done it
    // is given, never through the moved-from original. The job is captured by value, so the lambda
    // refers to nothing of the caller's.
    OperationFrame::completion(*this, Operation{"startJobOnDevice"}, fguid, std::move(completion),
                               [job](DeviceClient& device, ErrorCompletion done) { device.startJob(job, std::move(done)); });
}

void DriverClient::suspendJobOnDevice(const std::string& fguid, uint32_t jobid, ErrorCompletion completion)
{
    // The jobid is passed on without being compared with the stored job record, so an id that
    // matches no job is left to the device client to answer.
    OperationFrame::completion(*this, Operation{"suspendJobOnDevice"}, fguid, std::move(completion),
                               [jobid](DeviceClient& device, ErrorCompletion done) {
                                   device.suspendJob(jobid, std::move(done));
                               });
}

void DriverClient::resumeJobOnDevice(const std::string& fguid, uint32_t jobid, ErrorCompletion completion)
{
    OperationFrame::completion(*this, Operation{"resumeJobOnDevice"}, fguid, std::move(completion),
                               [jobid](DeviceClient& device, ErrorCompletion done) {
                                   device.resumeJob(jobid, std::move(done));
                               });
}

Awaited<void> DriverClient::startPoolEventOnDevice(std::string fguid, uint32_t event)
{
    // The awaitable form of the same pattern: fguid is taken by value and moved into the body, so
    // the caller's string need not outlive the call.
    return OperationFrame::awaitable<void>(
        "startPoolEventOnDevice(fguid:event:)", [this, fguid = std::move(fguid), event](ErrorCompletion done) {
            // Two callbacks share the name done. The outer one resumes the awaiting caller and is
            // moved into the frame; the inner one is what the frame hands to the device client.
            OperationFrame::completion(*this, Operation{"startPoolEventOnDevice"}, fguid, std::move(done),
                                       [event](DeviceClient& device, ErrorCompletion done) {
                                           device.startPoolEvent(event, std::move(done));
                                       });
        });
}

void DriverClient::readResourceOnDevice(const std::string& fguid, uint32_t type, uint32_t gid,
                                        BytesCompletion completion)
{
    // Both type and gid are uint32_t, so the compiler would not notice if they were swapped; keep
    // the order the same here, in the capture and in the device client's call.
    OperationFrame::completion(*this, Operation{"readResourceOnDevice"}, fguid, std::move(completion),
                               [type, gid](DeviceClient& device, BytesCompletion done) {
                                   device.readResource(type, gid, std::move(done));
                               });
}

void DriverClient::writeResourceOnDevice(const std::string& fguid, uint32_t type, uint32_t gid,
                                         std::vector<uint8_t> data, BytesCompletion completion)
{
    // The lambda is mutable so that data can really be moved on; in a const lambda std::move would
    // silently copy the buffer. It is therefore good for one run, as a second would send an
    // emptied vector. The answer is a BytesCompletion, as for a read.
    OperationFrame::completion(*this, Operation{"writeResourceOnDevice"}, fguid, std::move(completion),
                               [type, gid, data = std::move(data)](DeviceClient& device, BytesCompletion done) mutable {
                                   device.writeResource(type, gid, std::move(data), std::move(done));
                               });
}

void DriverClient::reloadLabelOnDevice(const std::string& fguid, uint32_t op, uint32_t arg, ErrorCompletion completion)
{
    // Neither op nor arg is checked or interpreted on the way, and as both are uint32_t their
    // order matters.
    OperationFrame::completion(*this, Operation{"reloadLabelOnDevice"}, fguid, std::move(completion),
                               [op, arg](DeviceClient& device, ErrorCompletion done) {
                                   device.reloadLabel(op, arg, std::move(done));
                               });
}

}  // namespace quiven

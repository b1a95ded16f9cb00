// Provisioning and project commands: each hands the device one small document that the driver
// library builds from the texts given, unchanged and unchecked. The outcome reaches the cached
// pages through the refresh that follows every such command.
#include "device/DeviceClient.h"

#include "device/AsyncData.h"
#include "driver/DriverInterface.h"

namespace quiven {

// The curve and both coordinates travel as separate texts beside the key and organization ids. The
// completion gets no data back, just an error or none.
void DeviceClient::provision(const std::string& xbytes, const std::string& ybytes, const std::string& kuuid,
                             const std::string& orgId, const std::string& curve, ErrorCompletion completion)
{
    // The lambda captures by reference and c_str() borrows the caller's strings, so it has to run
    // before this method returns. sendAsync supplies the command id and the context value that
    // asyncDone receives.
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        driver_cmd_provision(connectHandle_, cntlid, xbytes.c_str(), ybytes.c_str(), kuuid.c_str(), orgId.c_str(),
                             curve.c_str(), asyncDone, value);
    });
}

void DeviceClient::projectCreate(const std::string& projid, const std::string& authkey, ErrorCompletion completion)
{
    // The project id comes from the caller; nothing here generates one or checks that it is new.
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        driver_cmd_project_create(connectHandle_, cntlid, projid.c_str(), authkey.c_str(), asyncDone, value);
    });
}

void DeviceClient::projectDelete(const std::string& projid, ErrorCompletion completion)
{
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        driver_cmd_project_delete(connectHandle_, cntlid, projid.c_str(), asyncDone, value);
    });
}

void DeviceClient::projectRedeem(const std::string& xbytes, const std::string& ybytes, const std::string& claim,
                                 const std::string& curve, ErrorCompletion completion)
{
    // No project id is sent: the claim text is what stands for the project in this command.
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        driver_cmd_project_redeem(connectHandle_, cntlid, xbytes.c_str(), ybytes.c_str(), claim.c_str(),
                                  curve.c_str(), asyncDone, value);
    });
}

void DeviceClient::projectUnlock(const std::string& projid, const std::string& xbytes, const std::string& ybytes,
                                 const std::string& passSig, const std::string& uid, ErrorCompletion completion)
{
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        // The driver takes passSig and uid before the two coordinates, unlike this method's own
        // parameter order. All five are plain C strings, so a swapped pair would still compile.
        driver_cmd_project_unlock(connectHandle_, cntlid, projid.c_str(), passSig.c_str(), uid.c_str(),
                                  xbytes.c_str(), ybytes.c_str(), asyncDone, value);
    });
}

}  // namespace quiven

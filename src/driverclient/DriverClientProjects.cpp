// Provisioning and project commands: the provisioning service gathers the keys, claims and
// signatures; the driver client only finds the device client and passes the texts on. None of
// them is looked at or logged here: the authentication key, the claim and the passkey's
// signature are secrets. Redeem and unlock reach a device client that is not attached too; it
// answers for itself.
#include "driverclient/DriverClient.h"

#include "driverclient/OperationFrame.h"

namespace quiven {

void DriverClient::provisionDevice(const std::string& fguid, const std::string& xbytes, const std::string& ybytes,
                                   const std::string& kuuid, const std::string& orgId, const std::string& curve,
                                   ErrorCompletion completion)
{
    OperationFrame::completion(*this, Operation{"provisionDevice"}, fguid, std::move(completion),
                               [=](DeviceClient& device, ErrorCompletion done) {
                                   device.provision(xbytes, ybytes, kuuid, orgId, curve, std::move(done));
                               });
}

void DriverClient::projectCreate(const std::string& fguid, const std::string& projid, const std::string& authkey,
                                 ErrorCompletion completion)
{
    OperationFrame::completion(*this, Operation{"projectCreate"}, fguid, std::move(completion),
                               [=](DeviceClient& device, ErrorCompletion done) {
                                   device.projectCreate(projid, authkey, std::move(done));
                               });
}

void DriverClient::projectDelete(const std::string& fguid, const std::string& projid, ErrorCompletion completion)
{
    OperationFrame::completion(*this, Operation{"projectDelete"}, fguid, std::move(completion),
                               [=](DeviceClient& device, ErrorCompletion done) {
                                   device.projectDelete(projid, std::move(done));
                               });
}

void DriverClient::projectRedeem(const std::string& fguid, const std::string& xbytes, const std::string& ybytes,
                                 const std::string& claim, const std::string& curve, ErrorCompletion completion)
{
    OperationFrame::completion(*this, Operation{"projectRedeem", false}, fguid, std::move(completion),
                               [=](DeviceClient& device, ErrorCompletion done) {
                                   device.projectRedeem(xbytes, ybytes, claim, curve, std::move(done));
                               });
}

void DriverClient::projectUnlock(const std::string& fguid, const std::string& projid, const std::string& xbytes,
                                 const std::string& ybytes, const std::string& passSig, const std::string& uid,
                                 ErrorCompletion completion)
{
    OperationFrame::completion(*this, Operation{"projectUnlock", false}, fguid, std::move(completion),
                               [=](DeviceClient& device, ErrorCompletion done) {
                                   device.projectUnlock(projid, xbytes, ybytes, passSig, uid, std::move(done));
                               });
}

}  // namespace quiven

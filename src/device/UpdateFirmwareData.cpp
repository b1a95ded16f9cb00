/*
 * Ends a firmware update request: the NVMe status is turned into success or an error, and the
 * caller's completion gets it together with the device's GUID.
 */
#include "device/UpdateFirmwareData.h"

#include "device/CommandRoad.h"
#include "driver/nvme_status.h"
#include "foundation/host/AppLog.h"

namespace quiven {

void UpdateFirmwareData::reject(const Completion& completion, const DeviceClient& client, DriverError error)
{
    completion(client.deviceFGUID(), error);
}

void updateFirmwareDone(void* context, uint32_t, uint16_t status)
{
    auto r = CommandRoad::takeBack(context, &UpdateFirmwareData::updateSelf, "updateFirmwareDone", false);
    std::optional<DriverError> error;
    const uint8_t sct = nvme_status_sct(status);
    const uint8_t sc = nvme_status_sc(status);
    // Type 1 with code 0x10 is a non-zero status that still leaves error empty, so the caller
    // hears success.
    if (status != 0 && sct == 1 && sc == 0x10) {
        appLog().log("firmware update done (awaiting nssr)");
    } else if (status != 0) {
        appLog().log(std::string("firmware update error: ") + nvme_status_strerror(sct, sc));
        error = CommandRoad::statusError(status, StatusErrors::plain);
    } else {
        appLog().log("firmware update done");
    }
    // The lambda carries r along, because the completion and the client are both reached through
    // it.
    CommandRoad::hop(*r.driver, [r, error] {
        r.context->updateCompletion(r.client->deviceFGUID(), CommandRoad::localized(error));
    });
}

}  // namespace quiven

/*
 * Converts the unregistration answer both ways. Both keys are required, so a missing
 * "unregistered" is a decoding error and cannot be mistaken for the default `false`, a device that
 * is still registered.
 */
#include "cloud/models/DeviceUnregisterResponseDTO.h"

namespace quiven::json {

Result<DeviceUnregisterResponseDTO> Coder<DeviceUnregisterResponseDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    DeviceUnregisterResponseDTO response;
    QV_TRY(response.serialNumber, obj.required<std::string>("serial_no"));
    QV_TRY(response.unregistered, obj.required<bool>("unregistered"));
    return response;
}

Value Coder<DeviceUnregisterResponseDTO>::encode(const DeviceUnregisterResponseDTO& response)
{
    ObjectWriter w;
    w.set("serial_no", response.serialNumber);
    w.set("unregistered", response.unregistered);
    return w.take();
}

}  // namespace quiven::json

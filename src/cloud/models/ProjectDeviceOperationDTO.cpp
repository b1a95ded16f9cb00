/*
 * Converts the result of a project's device change to and from a JSON object, leaving each half to
 * the coder of `DeviceOperationResult`. A failure in either half fails the whole answer, so a
 * caller can't see the additions without the removals.
 */
#include "cloud/models/ProjectDeviceOperationDTO.h"

namespace quiven::json {

Result<ProjectDeviceOperationDTO> Coder<ProjectDeviceOperationDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    ProjectDeviceOperationDTO operation;
    QV_TRY(operation.addedDevices, obj.required<DeviceOperationResult>("added_devices"));
    QV_TRY(operation.removedDevices, obj.required<DeviceOperationResult>("removed_devices"));
    return operation;
}

Value Coder<ProjectDeviceOperationDTO>::encode(const ProjectDeviceOperationDTO& operation)
{
    ObjectWriter w;
    w.set("added_devices", operation.addedDevices);
    w.set("removed_devices", operation.removedDevices);
    return w.take();
}

}  // namespace quiven::json

/*
 * Builds the descriptions of the device calls, filling the parts in the order method, path, query,
 * body writer, mock name. Paths for a single device come from devicePath, which encodes the
 * identifier. None of these calls names a canned reply, so the mock client fails each of them with
 * its 404.
 */
#include "cloud/api/Devices.h"

namespace quiven {

Devices Devices::listAllDevices(const std::string& orgId)
{
    // The organisation is required here, so "org_id" is sent even when its text is empty. The
    // empty braces mean no body, hence no Content-Type header.
    return {Case::listAllDevices,
            {RequestMethod::get, "/devices/v2/devices", withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

Devices Devices::retrieveDevice(const std::string& fguid, const std::optional<std::string>& orgId)
{
    return {Case::retrieveDevice, {RequestMethod::get, devicePath(fguid), withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

Devices Devices::registerDevice(const std::string& fguid, const std::string& orgId, DeviceRegisterRequestDTO request)
{
    return {Case::registerDevice, {RequestMethod::post, devicePath(fguid), withOrg(std::nullopt, orgId),
                                   jsonBody(std::move(request)), std::nullopt}};
}

Devices Devices::unregisterDevice(const std::string& fguid, const std::optional<std::string>& orgId)
{
    // Shares its path with retrieve, register and modify; only the HTTP method tells the four
    // apart.
    return {Case::unregisterDevice,
            {RequestMethod::delete_, devicePath(fguid), withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

Devices Devices::modifyDevice(const std::string& fguid, const std::optional<std::string>& orgId,
                              DeviceModifyRequestDTO request)
{
    return {Case::modifyDevice, {RequestMethod::put, devicePath(fguid), withOrg(std::nullopt, orgId),
                                 jsonBody(std::move(request)), std::nullopt}};
}

Devices Devices::listDeviceContainers(const std::string& fguid, const std::optional<std::string>& orgId)
{
    return {Case::listDeviceContainers,
            {RequestMethod::get, devicePath(fguid, "/containers"), withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

}  // namespace quiven

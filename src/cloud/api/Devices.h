// Device registration with the signed-in user's organisation. Errors: DeviceAPIError.
#pragma once

#include <optional>
#include <string>

#include "cloud/api/CatalogueEndpoint.h"
#include "cloud/models/DeviceModifyRequestDTO.h"
#include "cloud/models/DeviceRegisterRequestDTO.h"

namespace quiven {

// Describes the device registration calls; each static factory pairs a Case with the parts the
// base class serves to a client. The private constructor keeps that pairing inside the class.
class Devices : public CatalogueEndpoint {
public:
    // One enumerator for each factory, under the same name.
    enum class Case { listAllDevices, retrieveDevice, registerDevice, unregisterDevice, modifyDevice, listDeviceContainers };

    static Devices listAllDevices(const std::string& orgId);
    // Without an organisation the call goes out with no query at all.
    static Devices retrieveDevice(const std::string& fguid, const std::optional<std::string>& orgId);
    // Registering requires an organisation, unlike modifying or unregistering, where it may be
    // left out.
    static Devices registerDevice(const std::string& fguid, const std::string& orgId, DeviceRegisterRequestDTO request);
    static Devices unregisterDevice(const std::string& fguid, const std::optional<std::string>& orgId);
    static Devices modifyDevice(const std::string& fguid, const std::optional<std::string>& orgId,
                                DeviceModifyRequestDTO request);
    static Devices listDeviceContainers(const std::string& fguid, const std::optional<std::string>& orgId);

    Case kind() const { return kind_; }

private:
    Devices(Case kind, Parts parts) : CatalogueEndpoint(std::move(parts)), kind_(kind) {}
    Case kind_;
};

}  // namespace quiven

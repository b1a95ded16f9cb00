// The named secrets the cloud keeps for one device. Errors: DeviceAPIError.
#pragma once

#include <optional>
#include <string>

#include "cloud/api/CatalogueEndpoint.h"
#include "cloud/models/DeviceStoreSecretRequest.h"

namespace quiven {

// Describes the calls on a device's secrets; a static factory picks the Case and the matching
// parts, and the base class serves those parts to a client. The private constructor leaves the
// factories as the way to make a new one.
class DevicesSecrets : public CatalogueEndpoint {
public:
    enum class Case { retrieveSecret, storeSecret, deleteSecret };

    // The key is passed as plain text; encoding it beforehand would encode it twice.
    static DevicesSecrets retrieveSecret(const std::string& fguid, const std::string& secretKey,
                                         const std::optional<std::string>& orgId);
    static DevicesSecrets storeSecret(const std::string& fguid, const std::string& secretKey,
                                      const std::optional<std::string>& orgId, DeviceStoreSecretRequest request);
    static DevicesSecrets deleteSecret(const std::string& fguid, const std::string& secretKey,
                                       const std::optional<std::string>& orgId);

    Case kind() const { return kind_; }

private:
    DevicesSecrets(Case kind, Parts parts) : CatalogueEndpoint(std::move(parts)), kind_(kind) {}
    Case kind_;
};

}  // namespace quiven

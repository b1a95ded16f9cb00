/*
 * Builds the calls that read, store and delete a secret of one device. The three share one path
 * from secretPath and differ in method, and only storing carries a body.
 */
#include "cloud/api/DevicesSecrets.h"

namespace quiven {

namespace {

std::string secretPath(const std::string& fguid, const std::string& secretKey)
{
    // devicePath appends its second argument unchanged, so the key must be encoded here. For
    // device "d1" and key "a/b" the result is "/devices/v2/device/d1/secrets/a%2Fb"; unencoded,
    // the slash would add a segment.
    return CatalogueEndpoint::devicePath(fguid, "/secrets/" + pathSegment(secretKey));
}

}  // namespace

DevicesSecrets DevicesSecrets::retrieveSecret(const std::string& fguid, const std::string& secretKey,
                                              const std::optional<std::string>& orgId)
{
    return {Case::retrieveSecret,
            {RequestMethod::get, secretPath(fguid, secretKey), withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

DevicesSecrets DevicesSecrets::storeSecret(const std::string& fguid, const std::string& secretKey,
                                           const std::optional<std::string>& orgId, DeviceStoreSecretRequest request)
{
    // The request travels in the JSON body; the path holds only its key.
    return {Case::storeSecret, {RequestMethod::put, secretPath(fguid, secretKey), withOrg(std::nullopt, orgId),
                                jsonBody(std::move(request)), std::nullopt}};
}

DevicesSecrets DevicesSecrets::deleteSecret(const std::string& fguid, const std::string& secretKey,
                                            const std::optional<std::string>& orgId)
{
    return {Case::deleteSecret,
            {RequestMethod::delete_, secretPath(fguid, secretKey), withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

}  // namespace quiven

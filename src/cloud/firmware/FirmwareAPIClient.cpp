/*
 * Builds the firmware catalogue's paths, query and headers and sends them through one CloudAPI
 * session. Listing the versions and reading one record are typed requests whose result goes
 * straight to the caller's completion. A download takes the raw reply instead and lets
 * handleDownloadResult turn it into a file with a name or a failure. All paths are relative to the
 * base address the constructor fixes, so the environment given there decides where later requests
 * go.
 */
#include "cloud/firmware/FirmwareAPIClient.h"

#include <utility>

#include "cloud/core/NetworkConfiguration.h"

namespace quiven {

namespace {

// Shared stem of the three image requests. For dorvex it gives "firmware/image/quiven-dorvex", to
// which version "7" adds "/version/7".
std::string imagePath(FirmwareAPIImageName name)
{
    return "firmware/image/" + std::string(rawValue(name));
}

// The version goes in as one segment, so a "/" or "%" in it cannot reach another path.
std::string versionPath(FirmwareAPIImageName name, const std::string& version)
{
    return imagePath(name) + "/version/" + CloudAPI::pathSegment(version);
}

// The environment has to be stored before the base address is read: in the other order the client
// would be built on the address of whichever environment was set before.
std::string catalogueBase(NetworkEnvironment env)
{
    auto& configuration = NetworkConfiguration::shared();
    configuration.setEnvironment(env);
    return configuration.getBaseURL() + "firmware/v1";
}

}  // namespace

// cloud_ is the first field of the class, so catalogueBase runs, and changes the process's
// environment, before the other fields are set. It must therefore not depend on any of them.
FirmwareAPIClient::FirmwareAPIClient(std::string appVersion, std::string hostVersion, std::string hostModel,
                                     int64_t clientFeatureLevel, NetworkEnvironment env)
    : cloud_(catalogueBase(env)),
      clientFeatureLevel_(clientFeatureLevel),
      appVersion_(std::move(appVersion)),
      hostVersion_(std::move(hostVersion)),
      hostModel_(std::move(hostModel))
{
}

// Uses the query encoder for a lone text by passing it as an item name without a value, so no "="
// or value follows it. "apple^Mac14,2" becomes "apple%5EMac14%2C2".
std::string FirmwareAPIClient::percentEncoded(std::string_view text)
{
    return CloudAPI::nonAlphanumericQuery({{std::string(text), std::nullopt}});
}

CloudAPI::Headers FirmwareAPIClient::catalogueHeaders(const std::string& deviceVersion,
                                                      const std::string& deviceModel) const
{
    return {
        {std::string(kQuivenClientFeatureLevel), std::to_string(clientFeatureLevel_)},
        // The device's version as it reports it, so that the service reads the version it has; a
        // control byte in it (one that could end the field) is refused by the session unsent.
        {"X-Quiven-Version-FW", deviceVersion},
        {"X-Quiven-Version-OS", "mac_" + hostVersion_},
        {"X-Quiven-Version-App", appVersion_},
        {"X-Quiven-HW-Info-Quiven-Model", percentEncoded(deviceModel)},
        {"X-Quiven-HW-Info-Host-Model", percentEncoded("apple^" + hostModel_)},
    };
}

// Items are added in a fixed order: build attributes, stability class, tag. The attributes are
// joined into one text without separators, so releaseBuild and releaseKeySigned give build_attrs
// "RK". A list that is given but empty still adds build_attrs with an empty text, while an absent
// list adds nothing.
std::optional<CloudAPI::QueryItems> FirmwareAPIClient::versionsQuery(
    const std::optional<std::vector<FirmwareAPISuffixBuildAttr>>& buildAttrs,
    std::optional<FirmwareAPIStabilityClass> stability, std::optional<FirmwareAPITag> tag)
{
    CloudAPI::QueryItems items;
    if (buildAttrs) {
        std::string letters;
        for (auto attr : *buildAttrs)
            letters += rawValue(attr);
        items.push_back({"build_attrs", letters});
    }
    if (stability)
        items.push_back({"stability_class", std::string(rawValue(*stability))});
    if (tag)
        items.push_back({"tag", std::string(rawValue(*tag))});
    if (items.empty())
        return std::nullopt;
    return items;
}

void FirmwareAPIClient::getVersions(FirmwareAPIImageName name,
                                    const std::optional<std::vector<FirmwareAPISuffixBuildAttr>>& buildAttrs,
                                    std::optional<FirmwareAPIStabilityClass> stability, std::optional<FirmwareAPITag> tag,
                                    const std::string& deviceVersion, const std::string& deviceModel,
                                    const std::string& token, VersionsCompletion completion) const
{
    cloud_.apiRequest<std::vector<FirmwareAPIMetadata>, FirmwareAPIError>(
        imagePath(name) + "/versions", "GET", token, versionsQuery(buildAttrs, stability, tag), false,
        catalogueHeaders(deviceVersion, deviceModel), std::move(completion));
}

void FirmwareAPIClient::getMetadata(FirmwareAPIImageName name, const std::string& version, const std::string& token,
                                    MetadataCompletion completion) const
{
    cloud_.apiRequest<FirmwareAPIMetadata, FirmwareAPIError>(versionPath(name, version) + "/metadata", "GET", token,
                                                             std::nullopt, false, std::nullopt, std::move(completion));
}

void FirmwareAPIClient::downloadImage(FirmwareAPIImageName name, const std::string& version, const std::string& token,
                                      DownloadCompletion completion) const
{
    // The raw request is used because a good reply is a file, not a record to decode. The lambda
    // holds only the completion and calls a static method, so the outcome does not rely on this
    // client object still existing.
    cloud_.rawApiDownloadRequest(
        versionPath(name, version), "GET", token, std::nullopt, false, {}, true, std::nullopt,
        [completion = std::move(completion)](std::optional<std::filesystem::path> file,
                                             std::optional<HTTPResponse> response, std::optional<CloudAPIError> error) {
            handleDownloadResult(file, response, error, completion);
        });
}

void FirmwareAPIClient::keys(CloudAPI::KeysCompletion completion) const
{
    cloud_.keys(std::move(completion));
}

}  // namespace quiven

// The client of the cloud's firmware catalogue: lists the published images of one product,
// reads one version's record, downloads one image and reads the catalogue's verification keys.
// Every call sends one GET below the environment's API base address + "firmware/v1" and calls
// its completion exactly once: before the call returns when the request could not be built,
// otherwise on the session's queue of its CloudAPI (never the main thread).
//
// Creating a client stores its environment as the whole process's (NetworkConfiguration).
// Copies share one session. The client checks nothing of an image (signature, size): that is
// the caller's work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/core/CloudAPI.h"
#include "cloud/core/FirmwareAPIError.h"
#include "cloud/firmware/FirmwareAPIEnumerations.h"
#include "cloud/firmware/FirmwareAPIFailure.h"
#include "cloud/firmware/FirmwareAPIMetadata.h"
#include "foundation/NetworkEnvironment.h"

namespace quiven {

class FirmwareAPIClient {
public:
    using VersionsCompletion = CloudAPI::TypedCompletion<std::vector<FirmwareAPIMetadata>, FirmwareAPIError>;
    using MetadataCompletion = CloudAPI::TypedCompletion<FirmwareAPIMetadata, FirmwareAPIError>;
    // (file, suggested file name, none) or (none, none, failure). The file lies in a folder of
    // the session's own (0700), readable by the user alone (0600), and is removed as soon as the
    // completion returns: move it before returning. The name is a plain file name, never a path.
    using DownloadCompletion = std::function<void(std::optional<std::filesystem::path>, std::optional<std::string>,
                                                  std::optional<FirmwareAPIFailure>)>;

    static constexpr std::string_view kQuivenClientFeatureLevel = "X-Quiven-Client-Feature-Level";

    FirmwareAPIClient(std::string appVersion, std::string hostVersion, std::string hostModel,
                      int64_t clientFeatureLevel, NetworkEnvironment env);

    const CloudAPI& cloud() const { return cloud_; }
    int64_t clientFeatureLevel() const { return clientFeatureLevel_; }
    const std::string& appVersion() const { return appVersion_; }
    const std::string& hostVersion() const { return hostVersion_; }
    const std::string& hostModel() const { return hostModel_; }

    void getVersions(FirmwareAPIImageName name, const std::optional<std::vector<FirmwareAPISuffixBuildAttr>>& buildAttrs,
                     std::optional<FirmwareAPIStabilityClass> stability, std::optional<FirmwareAPITag> tag,
                     const std::string& deviceVersion, const std::string& deviceModel, const std::string& token,
                     VersionsCompletion completion) const;
    void getMetadata(FirmwareAPIImageName name, const std::string& version, const std::string& token,
                     MetadataCompletion completion) const;
    void downloadImage(FirmwareAPIImageName name, const std::string& version, const std::string& token,
                       DownloadCompletion completion) const;
    // The catalogue's key set, "verification_keys" below the client's base address.
    void keys(CloudAPI::KeysCompletion completion) const;

    // The six catalogue headers of getVersions.
    CloudAPI::Headers catalogueHeaders(const std::string& deviceVersion, const std::string& deviceModel) const;
    // The query of getVersions; none when no item is given.
    static std::optional<CloudAPI::QueryItems> versionsQuery(
        const std::optional<std::vector<FirmwareAPISuffixBuildAttr>>& buildAttrs,
        std::optional<FirmwareAPIStabilityClass> stability, std::optional<FirmwareAPITag> tag);
    // Letters and digits as they are, every other byte "%" and two upper-case hexadecimal digits.
    static std::string percentEncoded(std::string_view text);

    // What the download reply handling hands on, turned into the download's outcome.
    static void handleDownloadResult(const std::optional<std::filesystem::path>& file,
                                     const std::optional<HTTPResponse>& response,
                                     const std::optional<CloudAPIError>& error, const DownloadCompletion& completion);
    // The file name the reply's "Content-Disposition" suggests ("filename*" before "filename");
    // none when it names none.
    static std::optional<std::string> suggestedFilename(const HTTPResponse& response);

private:
    CloudAPI cloud_;
    int64_t clientFeatureLevel_;
    std::string appVersion_;
    std::string hostVersion_;
    std::string hostModel_;
};

}  // namespace quiven

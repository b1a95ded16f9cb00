// One product that updates concern: the application itself or one attached device. It holds the
// current version, parsed by the version grammar every update decision rests on, the catalogue
// client it asks, and what the check found for it. A value: every asynchronous operation works
// on its own copy.
#pragma once

#include "cloud/firmware/FirmwareAPIClient.h"
#include "deviceapi/LocalizedError.h"
#include "platform/dispatch/Dispatch.h"
#include "update/UpdateError.h"
#include "update/UpdateImages.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quiven {

class DriverClient;

// Install time assumed when a catalogue entry gives no estimate.
inline constexpr double defaultInstallSeconds = 240.0;
// Below this last version segment a portable device runs a legacy build.
inline constexpr int64_t legacyBuildLimit = 1778513828;

// Image name, "-", version, "+", the build attributes' letters: "quiven-tessuk-1.4.2-17000+RK".
std::string fullVersion(const FirmwareAPIMetadata& entry);

class UpdateProduct {
public:
    using Version = std::vector<int64_t>;
    // (selected entries, none) or (none, error); on the product's queue.
    using CheckCompletion =
        std::function<void(std::optional<std::vector<FirmwareAPIMetadata>>, std::optional<LocalizedError>)>;
    // (the product's folder name, none or the error).
    using FolderCompletion = std::function<void(std::string, std::optional<LocalizedError>)>;

    // None when the current version does not parse.
    static std::optional<UpdateProduct> make(FirmwareAPIImageName productName, const std::string& currentVersion,
                                             const std::optional<std::string>& deviceGUID,
                                             const std::optional<std::string>& hostID,
                                             std::shared_ptr<DriverClient> dataSource);
    // The product of an attached device, from its firmware record; none when the record, its
    // platform (an image name) or its version is missing or the version does not parse. A
    // device in its recovery firmware is offered every image. Not on the driver client's queue.
    static std::optional<UpdateProduct> make(const std::string& fguid, std::shared_ptr<DriverClient> dataSource);

    platform::dispatch::Queue updateQueue;
    UpdateType updateType = UpdateType::invalid;
    FirmwareAPIClient firmwareClient;
    FirmwareAPIImageName productName;
    Version currentVersionVec;
    std::string currentVersionStr;
    bool overrideVersion = false;
    std::optional<UpdateImages> images;
    std::optional<FirmwareAPIMetadata> chosenImage;
    std::string deviceGUID;
    std::string hostID;
    std::shared_ptr<DriverClient> dataSource;

    // hostID for the application product, deviceGUID for a device.
    const std::string& productIdentifier() const;

    // The version grammar: after the first "+" nothing counts; "-" reads as "."; the first two
    // pieces (the image name's words) are dropped; the rest must be decimal 64-bit integers.
    // None when the text has no version.
    static std::optional<Version> parseVersion(std::string_view text);
    // 1, 0 or -1; versionNumSegments for lists of different lengths.
    static std::expected<int, UpdateError> compareVersions(const Version& a, const Version& b);

    bool isNewer(FirmwareAPIImageName imageName, std::string_view version) const;
    bool isLegacyTessukBuild() const;
    bool sameReleaseTriple(const std::vector<FirmwareAPIMetadata>& entries) const;

    // The catalogue check on a copy of the product, on its queue; returns at once.
    void checkNow(const std::string& deviceVersion, const std::string& deviceModel, bool includeDownloaded,
                  CheckCompletion completion) const;
    // The three catalogue queries, one after another, merged; blocks the calling thread.
    std::expected<std::vector<FirmwareAPIMetadata>, LocalizedError> fetchCatalogue(const std::string& deviceVersion,
                                                                                   const std::string& deviceModel,
                                                                                   const std::string& token) const;

    // Downloads the entry into the image store on a copy of the product, on its queue: the
    // catalogue's key set first, then the image, which is stored only when the key set vouches
    // for its bytes (else verificationFailed). The completion gets the product identifier.
    void download(const FirmwareAPIMetadata& image, FolderCompletion completion) const;
    // Installs an image file: the application package through the package installer, a firmware
    // image through the driver client. An image of the store goes as a verified copy in a private
    // folder; one without a readable record or whose bytes the record's signature does not vouch
    // for is refused (verificationFailed) before anything is sent. A file from elsewhere goes as
    // chosen. An error returned means nothing started and the completion never comes.
    std::optional<UpdateError> install(const std::filesystem::path& url, FolderCompletion completion) const;
    std::optional<UpdateError> installPackage(const std::filesystem::path& url, FolderCompletion completion) const;
    std::optional<UpdateError> installFirmware(const std::filesystem::path& url, FolderCompletion completion) const;

    // The image store. Every folder lies below "Update/" in the application's folder.
    static const std::string& metadataFileName();
    // The folder name a product identifier is stored under: characters outside [A-Za-z0-9._+-]
    // and a leading "." percent-encoded, so that it is one plain name.
    static std::string folderName(std::string_view identifier);
    // The stored images of the image name below the folder, newest first.
    std::vector<std::filesystem::path> downloadedImages(const std::string& folder, FirmwareAPIImageName imageName) const;
    // Deletes the stored images that are no longer newer; returns the others, newest first.
    std::vector<std::filesystem::path> removeStaleImages() const;
    void removeCachedImage(const std::filesystem::path& url) const;
    void removeAllImages(const std::string& folder) const;
    // The last step of a download: the image into its image folder beside its catalogue record.
    static void saveDownloadedImage(const std::optional<std::filesystem::path>& location,
                                    const std::optional<std::string>& suggestedFilename,
                                    const std::optional<LocalizedError>& downloadError, const std::string& folder,
                                    const std::string& imageFolder, const FirmwareAPIMetadata& entry,
                                    const FolderCompletion& completion);
    // The image folder of an entry: its version, "+", its build attributes' letters.
    static std::string imageFolderName(const FirmwareAPIMetadata& entry);
    // The catalogue record stored beside an image file; none when missing or undecodable.
    static std::optional<FirmwareAPIMetadata> storedMetadata(const std::filesystem::path& image);

private:
    UpdateProduct(FirmwareAPIClient client, FirmwareAPIImageName name);

    // One catalogue reply into the candidate set or the error slot.
    struct Gathered {
        std::unordered_set<FirmwareAPIMetadata> candidates;
        std::optional<LocalizedError> error;
        FirmwareAPIMetadata last;  // the entry the latest reply gave
    };
    void getVersions(Gathered& gathered, std::optional<std::vector<FirmwareAPIMetadata>> list,
                     std::optional<FirmwareAPIError> named, std::optional<CloudAPIError> other) const;
    void runDownload(const FirmwareAPIMetadata& image, const FolderCompletion& completion) const;
    // The file to send for url: a verified private copy of a stored image (its folder in
    // *privateFolder), or url itself for a file from elsewhere.
    std::expected<std::filesystem::path, UpdateError> installableCopy(const std::filesystem::path& url,
                                                                     std::filesystem::path* privateFolder) const;
    void runCheck(const std::string& deviceVersion, const std::string& deviceModel, bool includeDownloaded,
                  const CheckCompletion& completion) const;
};

}  // namespace quiven

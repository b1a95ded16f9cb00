/*
 * Supplies the fixed table that ties each firmware service error name to an upper-case key and an
 * English message. The rows run parallel to FirmwareAPIErrorTable::Case, so the table and the enum
 * have to change together.
 */
#include "cloud/core/FirmwareAPIError.h"

#include <array>

namespace quiven {

// Returns a view, not a copy: the array is a static constant, so the span stays valid for the
// whole process and needs no lock.
std::span<const ServerErrorEntry> FirmwareAPIErrorTable::entries()
{
    // Three names carry no "Error" suffix and one is misspelt ("Unvailable"): that is how the
    // service sends them.
    static constexpr std::array<ServerErrorEntry, 19> kEntries = {{
        {"VersionType", "FW_USER_VERSION_TYPE", "Version fields must all be integers."},
        {"DownloadFailed", "FW_USER_DOWNLOAD_FAILED", "Firmware download failed."},
        {"SaveFailed", "FW_USER_SAVE_FAILED", "Firmware download save failed."},
        {"AccessDeniedError", "FW_USER_DENIED", "Access denied for requested resource."},
        {"FirmwareVersionUnknownBuildAttrError", "FW_USER_UNKNOWN_BUILD_ATTR", "Unknown attribute in image version."},
        {"FirmwareImageDNEError", "FW_USER_IMAGE_DNE", "Firmware image does not exist."},
        {"FirmwareDownloadUnvailableError", "FW_USER_DOWNLOAD_DISABLED", "Firmware image has been disabled for download."},
        {"RetryableFirmwareUploadError", "FW_USER_RETRY_UPLOAD", "Retryable firmware upload error."},
        {"RetryableFirmwareDownloadError", "FW_USER_RETRY_DOWNLOAD", "Retryable firmware download error."},
        {"InvalidFilenameError", "FW_USER_INVALID_FILENAME",
         "Firmware filename must start with <image_name>-<image_version>."},
        {"InvalidExtraMetadataError", "FW_USER_INVALID_EXTRA", "Extra metdata for image is not a valid JSON dictionary."},
        {"TagStabilityClassMismatchError", "FW_USER_INVALID_TAG",
         "Requested tag doesn't support the requested stability class."},
        {"InvalidResourceTargetError", "FW_USER_INVALID_RESOURCE", "Invalid resource target specification."},
        {"InvalidSubjectTargetError", "FW_USER_INVALID_SUBJECT", "Invalid subject target specification."},
        {"ACLDNEError", "FW_USER_ACL_DNE", "The specified ACL does not exist."},
        {"InvalidQVFWFileError", "FW_USER_INVALID_ARCHIVE", "Invalid quiven firmware archive."},
        {"InvalidQVFWMetadataError", "FW_USER_INVALID_METADATA", "quiven firmware's metadata is invalid."},
        {"InvalidQVFWSignatureError", "FW_USER_INVALID_SIGNATURE", "quiven firmware's embedded signature is invalid."},
        {"QVFWVersionMismatchError", "FW_USER_INVALID_VERSION",
         "quiven firmware's embedded version does not match requested version."},
    }};
    // Catches a case inserted before invalidVersion without its row: the right side would become
    // 20 against 19 rows. It does not see the order of the rows, nor a case added after
    // invalidVersion, which has to be named here in its place.
    static_assert(kEntries.size() == size_t(Case::invalidVersion) + 1);
    return kEntries;
}

}  // namespace quiven

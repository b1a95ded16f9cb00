// The cloud package's error texts as its users are promised them: per case the key and the
// English text of the description and of the failure reason (with "%@" where the carried text
// goes), and per server error name the code and the English message.
#pragma once

#include <array>
#include <string_view>

#include "cloud/core/AccountAPIError.h"
#include "cloud/core/CloudAPIError.h"
#include "cloud/core/DeviceAPIError.h"
#include "cloud/core/FirmwareAPIError.h"
#include "cloud/core/ProjectsAPIError.h"

namespace cloudtables {

using quiven::CloudAPIError;

// Ties one case of CloudAPIError to the texts expected for it. The bundle test looks both keys up
// in the strings file, and the text tests build the error with make() and compare what it reports.
struct CloudErrorRow {
    // Selects the factory in make(), and must come back from kind() of the error built there.
    CloudAPIError::Case kind;
    // True when the factory takes a text, which text() must then return; otherwise text() must be
    // empty. The description alone doesn't tell: invalidBody carries a text, though its
    // description has no "%@".
    bool carriesText;
    // Can repeat between rows, as several cases show the user one description. Rows with the same
    // key need the same English text, because the strings file holds one value per key.
    std::string_view descriptionKey;
    // Holds at most one "%@"; the test helper filled() replaces only the first.
    std::string_view description;
    // Also the error's code: the tests expect code() to equal it. It differs in every row, which
    // tells apart cases that share a description.
    std::string_view reasonKey;
    // Has a "%@" in exactly the rows that carry a text, so the text reaches the reason even where
    // the description leaves it out. For example, requestFailed with "timeout" has the reason
    // "request failed: timeout" under the general connection description.
    std::string_view reason;
};

// Used by the five rows with the key CLOUD_ERROR_CONNECTION, which keeps their texts equal.
inline constexpr std::string_view kConnection = "There was a problem connecting to the server.";
// Used by the three rows with the key CLOUD_ERROR_RESPONSE.
inline constexpr std::string_view kInvalid = "The server's response is invalid.";

// The first six rows carry a text and the last seven don't. The size has to grow with the rows: a
// row too many doesn't compile, but a row too few does, and leaves an entry at the end with empty
// keys and texts. The cases validationError and unauthorized use one key for both description and
// reason.
inline constexpr std::array<CloudErrorRow, 13> kCloudErrors = {{
    {CloudAPIError::Case::invalidBody, true, "CLOUD_ERROR_CONNECTION", kConnection, "CLOUD_INVALID_BODY",
     "invalid request body: %@"},
    {CloudAPIError::Case::requestFailed, true, "CLOUD_ERROR_CONNECTION", kConnection, "CLOUD_REQUEST_FAILED",
     "request failed: %@"},
    {CloudAPIError::Case::noResponse, true, "CLOUD_ERROR_NO_RESPONSE", "No response received from server: %@",
     "CLOUD_USER_NO_RESPONSE", "No response received from server: %@"},
    {CloudAPIError::Case::validationError, true, "CLOUD_VALIDATION_ERROR", "API call validation failed: %@",
     "CLOUD_VALIDATION_ERROR", "API call validation failed: %@"},
    {CloudAPIError::Case::unauthorized, true, "CLOUD_USER_UNAUTHORIZED", "Not authorized: %@",
     "CLOUD_USER_UNAUTHORIZED", "Not authorized: %@"},
    {CloudAPIError::Case::unknownAPIError, true, "CLOUD_ERROR_UNKNOWN", "A server error occurred: %@",
     "CLOUD_SERVER_ERROR", "server returned an error: %@"},
    {CloudAPIError::Case::invalidURL, false, "CLOUD_ERROR_CONNECTION", kConnection, "CLOUD_INVALID_URL", "invalid url"},
    {CloudAPIError::Case::invalidPath, false, "CLOUD_ERROR_CONNECTION", kConnection, "CLOUD_INVALID_PATH", "invalid path"},
    {CloudAPIError::Case::callNotFound, false, "CLOUD_ERROR_CONNECTION", kConnection, "CLOUD_CALL_NOT_FOUND",
     "API call path not found"},
    {CloudAPIError::Case::invalidResponse, false, "CLOUD_ERROR_RESPONSE", kInvalid, "CLOUD_INVALID_RESPONSE",
     "invalid response"},
    {CloudAPIError::Case::noData, false, "CLOUD_ERROR_RESPONSE", kInvalid, "CLOUD_NO_DATA", "no data returned"},
    {CloudAPIError::Case::decodeFailed, false, "CLOUD_ERROR_RESPONSE", kInvalid, "CLOUD_DECODE_FAILED",
     "JSON decode failed"},
    {CloudAPIError::Case::notSupported, false, "CLOUD_ERROR_NOT_SUPPORTED", "The requested operation is not supported.",
     "CLOUD_NOT_SUPPORTED", "not supported"},
}};

// The error of a row, carrying `text` when its case carries one.
inline CloudAPIError make(const CloudErrorRow& row, std::string text)
{
    // Has no default label, so a compiler that warns about unhandled enumerators can point here
    // when a case is added. The cases without a carried text ignore the argument, so callers can
    // pass one for every row.
    switch (row.kind) {
    case CloudAPIError::Case::invalidBody: return CloudAPIError::invalidBody(std::move(text));
    case CloudAPIError::Case::requestFailed: return CloudAPIError::requestFailed(std::move(text));
    case CloudAPIError::Case::noResponse: return CloudAPIError::noResponse(std::move(text));
    case CloudAPIError::Case::validationError: return CloudAPIError::validationError(std::move(text));
    case CloudAPIError::Case::unauthorized: return CloudAPIError::unauthorized(std::move(text));
    case CloudAPIError::Case::unknownAPIError: return CloudAPIError::unknownAPIError(std::move(text));
    case CloudAPIError::Case::invalidURL: return CloudAPIError::invalidURL();
    case CloudAPIError::Case::invalidPath: return CloudAPIError::invalidPath();
    case CloudAPIError::Case::callNotFound: return CloudAPIError::callNotFound();
    case CloudAPIError::Case::invalidResponse: return CloudAPIError::invalidResponse();
    case CloudAPIError::Case::noData: return CloudAPIError::noData();
    case CloudAPIError::Case::decodeFailed: return CloudAPIError::decodeFailed();
    case CloudAPIError::Case::notSupported: return CloudAPIError::notSupported();
    }
    // Reached only if the row's kind is none of the values listed above; it gives that path a
    // return value too.
    return CloudAPIError::notSupported();
}

// One row shape for the four families of server errors, with the family's enumeration as its
// parameter, so that a single generic check can read every table. Unlike a CloudErrorRow it has
// one message, which the tests expect as description, failure reason and localized description
// alike.
template <class Case>
struct ServerErrorRow {
    // Must equal the kind() of the error that fromRawValue() makes from the name.
    Case kind;
    // Goes into fromRawValue() and must come back from rawValue(). It is unique only within its
    // table: "AccessDeniedError" stands in the firmware, device and project tables, so a name
    // identifies an error only together with its family.
    std::string_view name;
    // Both the expected code() and the key of the message in the strings file. Rows can share it
    // only if their messages are the same too.
    std::string_view code;
    // Holds no placeholder, so it is compared as it stands.
    std::string_view message;
};

using Fw = quiven::FirmwareAPIError::Case;
// The rows stand in the order of FirmwareAPIError::allCases(), which is compared index by index,
// so a new row belongs at the place of its case and the size goes up with it. Texts are compared
// letter by letter: a change of wording here needs the same change in the strings file and in the
// library's English text.
inline constexpr std::array<ServerErrorRow<Fw>, 19> kFirmwareErrors = {{
    {Fw::versionType, "VersionType", "FW_USER_VERSION_TYPE", "Version fields must all be integers."},
    {Fw::downloadFailed, "DownloadFailed", "FW_USER_DOWNLOAD_FAILED", "Firmware download failed."},
    {Fw::saveFailed, "SaveFailed", "FW_USER_SAVE_FAILED", "Firmware download save failed."},
    {Fw::accessDenied, "AccessDeniedError", "FW_USER_DENIED", "Access denied for requested resource."},
    {Fw::unknownBuildAttr, "FirmwareVersionUnknownBuildAttrError", "FW_USER_UNKNOWN_BUILD_ATTR",
     "Unknown attribute in image version."},
    {Fw::imageDNE, "FirmwareImageDNEError", "FW_USER_IMAGE_DNE", "Firmware image does not exist."},
    {Fw::downloadDisabled, "FirmwareDownloadUnvailableError", "FW_USER_DOWNLOAD_DISABLED",
     "Firmware image has been disabled for download."},
    {Fw::retryUpload, "RetryableFirmwareUploadError", "FW_USER_RETRY_UPLOAD", "Retryable firmware upload error."},
    {Fw::retryDownload, "RetryableFirmwareDownloadError", "FW_USER_RETRY_DOWNLOAD", "Retryable firmware download error."},
    {Fw::invalidFilename, "InvalidFilenameError", "FW_USER_INVALID_FILENAME",
     "Firmware filename must start with <image_name>-<image_version>."},
    {Fw::invalidExtraMetadata, "InvalidExtraMetadataError", "FW_USER_INVALID_EXTRA",
     "Extra metdata for image is not a valid JSON dictionary."},
    {Fw::tagAndStability, "TagStabilityClassMismatchError", "FW_USER_INVALID_TAG",
     "Requested tag doesn't support the requested stability class."},
    {Fw::invalidResourceTarget, "InvalidResourceTargetError", "FW_USER_INVALID_RESOURCE",
     "Invalid resource target specification."},
    {Fw::invalidSubjectTarget, "InvalidSubjectTargetError", "FW_USER_INVALID_SUBJECT",
     "Invalid subject target specification."},
    {Fw::aclDNE, "ACLDNEError", "FW_USER_ACL_DNE", "The specified ACL does not exist."},
    {Fw::invalidArchive, "InvalidQVFWFileError", "FW_USER_INVALID_ARCHIVE", "Invalid quiven firmware archive."},
    {Fw::invalidMetadata, "InvalidQVFWMetadataError", "FW_USER_INVALID_METADATA", "quiven firmware's metadata is invalid."},
    {Fw::invalidSignature, "InvalidQVFWSignatureError", "FW_USER_INVALID_SIGNATURE",
     "quiven firmware's embedded signature is invalid."},
    {Fw::invalidVersion, "QVFWVersionMismatchError", "FW_USER_INVALID_VERSION",
     "quiven firmware's embedded version does not match requested version."},
}};

using Acct = quiven::AccountAPIError::Case;
// The names can't be worked out from the enumerators: deviceRegistered, for instance, goes with
// "CustomerDeviceAlreadyRegisteredError". Copy a name exactly, as the lookup starts from it. The
// order follows AccountAPIError::allCases().
inline constexpr std::array<ServerErrorRow<Acct>, 12> kAccountErrors = {{
    {Acct::accountDNE, "AccountDNEError", "ACCT_USER_ACCOUNT_DNE", "The requested quiven Cloud account doesn't exist."},
    {Acct::deviceDNE, "CustomerDeviceDNEError", "ACCT_USER_DEVICE_DNE", "The requested device doesn't exist."},
    {Acct::deviceNotRegistered, "CustomerDeviceNotRegisteredError", "ACCT_USER_NOT_REGISTERED",
     "The requested device isn't registered."},
    {Acct::weakPassword, "ComplexPasswordRequiredError", "ACCT_USER_PASSWORD", "The password is too weak."},
    {Acct::invalidDeviceIDToken, "InvalidDeviceIDAuthToken", "ACCT_USER_DEVICE_ID", "The Dorvex failed to authenticate."},
    {Acct::deviceRegistered, "CustomerDeviceAlreadyRegisteredError", "ACCT_USER_DEVICE_REGISTERED",
     "Customer device already registered."},
    {Acct::deviceDisabled, "CustomerDeviceDisabledError", "ACCT_USER_DEVICE_DISABLED", "Customer device disabled."},
    {Acct::missingConsents, "MissingRequiredConsentsError", "ACCT_USER_CONSENTS", "Required consents are missing."},
    {Acct::userExists, "UserAlreadyExistsError", "ACCT_USER_EXISTS",
     "An quiven Cloud User already exists for this e-mail."},
    {Acct::userNotPermitted, "UserAccessNotAllowedError", "ACCT_USER_NOT_PERMITTED",
     "The user ID isn't permitted to access the resource."},
    {Acct::userDNE, "UserDNEError", "ACCT_USER_DNE", "An quiven Cloud User does not exist for this e-mail."},
    {Acct::noAccountPrivileges, "NoAccountPrivilegesError", "ACCT_USER_NO_PRIVILEGES",
     "The quiven Cloud user doesn't have privileges on any accounts."},
}};

using Dev = quiven::DeviceAPIError::Case;
// The codes follow no common prefix, as DEVICES_USER_DENIED, DEVICE_DNE_ERROR and
// UNRECOVERABLE_ERROR show, so each one has to be written out and none can be built from its case.
// The order follows DeviceAPIError::allCases().
inline constexpr std::array<ServerErrorRow<Dev>, 6> kDeviceErrors = {{
    {Dev::accessDenied, "AccessDeniedError", "DEVICES_USER_DENIED", "Access denied for requested resource."},
    {Dev::invalidRFC3339Timestamp, "InvalidRFC3339TimestampError", "DEVICES_INVALID_RFC3339_TS",
     "Not a valid RFC3339 timestamp. Must be in format YYYY-MM-DDTHH:MM:SS[.sss]Z (ex. 2020-06-03T00:00:01-07:00)."},
    {Dev::tooManyEventsSubmitted, "TooManyEventsSubmittedError", "DEVICES_TOO_MANY_EVENTS_SUBMITTED",
     "Too many events submitted in one call."},
    {Dev::deviceDNE, "DeviceDNEError", "DEVICE_DNE_ERROR", "The requested device doesn't exist."},
    {Dev::retryableBlobUpload, "RetryableBlobUploadError", "RETRYABLE_BLOB_UPLOAD_ERROR",
     "Error occured during data upload. The error is non-fatal and the request can be retried."},
    {Dev::unrecoverableBlobUpload, "UnrecoverableBlobUploadError", "UNRECOVERABLE_ERROR",
     "An unrecoverable error occurred during data upload."},
}};

using Proj = quiven::ProjectsAPIError::Case;
// The code and message are those of the accessDenied row in kDeviceErrors. Both rows are checked
// against the same entry of the strings file, so they can only change together.
inline constexpr std::array<ServerErrorRow<Proj>, 1> kProjectErrors = {{
    {Proj::accessDenied, "AccessDeniedError", "DEVICES_USER_DENIED", "Access denied for requested resource."},
}};

}  // namespace cloudtables

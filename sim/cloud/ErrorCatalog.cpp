/*
 * Turns an error name or an HTTP status into the text a client reads. Both functions depend on
 * their argument alone: the first looks the name up in a table built once, the second maps the
 * status through a switch. Neither can fail, because an unlisted name or status gets a generic
 * answer, so a caller need not check beforehand.
 */
#include "sim/cloud/ErrorCatalog.h"

#include "platform/oslog/Immortal.h"

#include <map>

namespace sim::cloud {

std::string errorDescription(const std::string& errorClass)
{
    // Built on the first call and shared by later ones. Keys are matched letter for letter against
    // the names callers pass as literals, FirmwareService among them, so a key's spelling must
    // change together with its callers and clients; otherwise the lookup silently falls back to
    // the generic text. If a key were listed twice, the map would keep the first entry.
    static const platform::oslog::Immortal<std::map<std::string, std::string>> table(std::map<std::string, std::string>{
        // sign-in
        {"InvalidScopeListError", "Scope list is invalidly formatted or missing the 'openid' scope."},
        {"UnknownOAuthClientError", "OAuth client ID doesn't exist."},
        {"InvalidResponseTypeAuthCombinationError", "Cannot request response_type 'code' when using device_id_token."},
        {"InvalidDirectAuthCombinationError",
         "device_id_token cannot be specified when qca_username or qca_password is provided."},
        {"QuivenCloudAccountPasswordMissing", "qca_password is required when qca_username is provided."},
        {"InvalidQuivenCloudAccount", "quiven Cloud Account is not valid."},
        {"RedirectURIRequired", "redirect_uri is required."},
        {"InvalidDeviceIDTokenError", "Device ID token is not valid."},
        {"ExpiredDeviceIDTokenError", "Device ID token is expired."},
        {"UnknownGrantTypeError", "Unknown grant_type provided."},
        {"InvalidRefreshTokenError", "Refresh token is invalid."},
        {"ExpiredRefreshTokenError", "Refresh token has expired."},
        // account
        {"AccountDNEError", "The requested quiven Cloud account doesn't exist."},
        {"ComplexPasswordRequiredError", "The password is too weak."},
        {"InvalidDeviceIDAuthToken", "The device failed to authenticate."},
        {"CustomerDeviceAlreadyRegisteredError", "Customer device already registered."},
        {"MissingRequiredConsentsError", "Required consents are missing."},
        {"UserAlreadyExistsError", "A quiven Cloud user already exists for this e-mail."},
        {"UserAccessNotAllowedError", "The user ID isn't permitted to access the resource."},
        {"UserDNEError", "A quiven Cloud user does not exist for this e-mail."},
        // devices and projects
        {"AccessDeniedError", "Access denied for requested resource."},
        {"DeviceDNEError", "The requested device doesn't exist."},
        // firmware catalogue
        {"FirmwareVersionUnknownBuildAttrError", "Unknown attribute in image version."},
        {"FirmwareImageDNEError", "Firmware image does not exist."},
        {"FirmwareDownloadUnvailableError", "Firmware image has been disabled for download."},
        {"TagStabilityClassMismatchError", "Requested tag doesn't support the requested stability class."},
        // telemetry
        {"InvalidRFC3339TimestampError",
         "Not a valid RFC3339 timestamp. Must be in format YYYY-MM-DDTHH:MM:SS[.sss]Z (ex. 2020-06-03T00:00:01-07:00)."},
        {"TooManyEventsSubmittedError", "Too many events submitted in one call."},
        {"UnrecoverableBlobUploadError", "An unrecoverable error occurred during data upload."},
    });
    // find, not operator[], since the table is const and an unknown name must not add an entry.
    auto it = table->find(errorClass);
    return it == table->end() ? "The request failed." : it->second;
}

std::string errorCode(int status)
{
    // Only these four statuses have a code of their own.
    switch (status) {
    case 400:
        return "invalid_request";
    case 401:
        return "unauthorized";
    case 403:
        return "access_denied";
    case 404:
        return "not_found";
    default:
        // The remaining statuses split at 500: 503 gives "server_error", while 413 and 431 give
        // "request_failed". A status below 400 would give "request_failed" too, so this is meant
        // for failures only.
        return status >= 500 ? "server_error" : "request_failed";
    }
}

}  // namespace sim::cloud

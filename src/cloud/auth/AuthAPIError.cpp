/*
 * Supplies the fixed table of sign-in errors, where each row pairs an error name with a
 * translation key and an English text. AuthAPIClient::serverFailure matches the service's
 * errorClass against names of this kind to report a named error instead of unknownAPIError. A name
 * is therefore matched text, and rewording it cuts the link to the service, while the English text
 * is for people to read.
 */
#include "cloud/auth/AuthAPIError.h"

#include <array>

namespace quiven {

// Rows are meant to follow the order of Case, with invalidCaptcha as the last row, so a new error
// goes in at the same place in both.
std::span<const ServerErrorEntry> AuthAPIErrorTable::entries()
{
    // The texts and keys are those the translators have, misspellings ("resquest",
    // "EXPORED") included.
    static constexpr std::array<ServerErrorEntry, 25> kEntries = {{
        {"InvalidToken", "AUTH_USER_INVALID_TOKEN", "The supplied token is invalid."},
        {"MissingToken", "AUTH_USER_MISSING_TOKEN", "The access token is missing."},
        {"TokenVerificationFailed", "AUTH_USER_TOKEN_VERF", "Token verification has failed."},
        {"AccessFromRefreshFailed", "AUTH_USER_ACCESS_TOKEN", "Access token from refresh token failed."},
        {"DeviceIDTokenError", "AUTH_USER_DEVICE_ID", "The Dorvex failed to authenticate."},
        {"NeedUserLogin", "AUTH_USER_NEED_LOGIN", "Please log in to your quiven Cloud account."},
        {"InvalidOAuthClientIDError", "AUTH_USER_CLIENT_ID", "Supplied OAuth Client ID does not exist or is disabled."},
        {"UnknownOAuthRedirectURIError", "AUTH_USER_INVALID_REDIRECT",
         "Requested redirect URI isn't registered for the given OAuth client ID."},
        {"InvalidDeviceIDTokenError", "AUTH_USER_INVALID_DEVICE_ID", "Device ID token is not valid."},
        {"ExpiredDeviceIDTokenError", "AUTH_USER_EXPIRED_DEVICE_ID", "Device ID token is expired."},
        {"InvalidResponseTypeAuthCombinationError", "AUTH_USER_INVALID_RESPONSE_TYPE",
         "Cannot resquest response_type 'code' when using device_id_token."},
        {"InvalidDirectAuthCombinationError", "AUTH_USER_INVALID_DIRECT_AUTH",
         "device_id_token cannot be specified when qca_username or qca_password is provided."},
        {"QuivenCloudAccountPasswordMissing", "AUTH_USER_PASSWORD_REQUIRED",
         "qca_password is required when qca_username is provided."},
        {"InvalidQuivenCloudAccount", "AUTH_USER_INVALID_ACCOUNT", "quiven Cloud Account is not valid."},
        {"RedirectURIRequired", "AUTH_USER_REDIRECT_REQUIRED", "redirect_uri is required."},
        {"ThirdPartyAuthNotSupportedError", "AUTH_USER_NOT_SUPPORTED",
         "Third party authentication with qca_tid_token is not yet supported."},
        {"UnknownGrantTypeError", "AUTH_USER_INVALID_GRANT", "Unknown grant_type provided."},
        {"InvalidAccessCodeError", "AUTH_USER_INVALID_CODE", "Access code does not exist or has already been redeemed."},
        {"InvalidRefreshTokenError", "AUTH_USER_INVALID_REFRESH", "Refresh token is invalid."},
        {"ExpiredAccessCodeError", "AUTH_USER_EXPIRED_CODE", "Access code has expired."},
        {"ExpiredRefreshTokenError", "AUTH_USER_EXPORED_REFRESH", "Refresh token has expired."},
        {"RedirectURINoMatchError", "AUTH_USER_REDIRECT_MISSING",
         "redirect_uri doesn't match what was provided when requesting the access code."},
        {"InvalidScopeListError", "AUTH_USER_INVALID_SCOPE",
         "Scope list is invalidly formatted or missing the 'openid' scope."},
        {"UnknownOAuthClientError", "AUTH_USER_UNKNOWN_CLIENT_ID", "OAuth client ID doesn't exist."},
        {"InvalidCaptchaError", "AUTH_USER_INVALID_CAPTCHA", "CAPTCHA response is invalid."},
    }};
    // Compares counts only: 25 rows need invalidCaptcha to be 24. A Case inserted before it
    // without enlarging the table stops the build. Two swapped rows still compile, and so does a
    // deleted row while the size stays 25, which leaves an empty entry at the end.
    static_assert(kEntries.size() == size_t(AuthAPIErrorTable::Case::invalidCaptcha) + 1);
    // The span refers to the array without copying it. It stays valid after the return because
    // kEntries is static; a plain local array would be gone by then.
    return kEntries;
}

}  // namespace quiven

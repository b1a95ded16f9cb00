// The errors of the sign-in service, by the names it sends in "error_class"; the client itself
// also reports invalidToken (a reply without both tokens, a refresh token that is no token) and
// tokenVerification (no published key verifies a reply's tokens).
#pragma once

#include <span>

#include "cloud/core/ServerAPIError.h"

namespace quiven {

struct AuthAPIErrorTable {
    enum class Case {
        invalidToken,
        missingToken,
        tokenVerification,
        accessFromRefresh,
        deviceIDTokenError,
        needUserLogin,
        invalidClientID,
        invalidRedirect,
        invalidDeviceIDToken,
        expiredDeviceIDToken,
        invalidResponseType,
        invalidDirectAuth,
        passwordRequired,
        invalidCloudAccount,
        redirectRequired,
        authNotSupported,
        invalidGrantType,
        invalidAccessCode,
        invalidRefreshToken,
        expiredAccessCode,
        expiredRefreshToken,
        redirectNoMatch,
        invalidScopeList,
        unknownClientID,
        invalidCaptcha,
    };
    static std::span<const ServerErrorEntry> entries();
};

using AuthAPIError = ServerAPIError<AuthAPIErrorTable>;

}  // namespace quiven

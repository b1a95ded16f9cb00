/*
 * Maps an error's case to a fixed identifier and to an English description, where the four cases
 * that carry a text append it after their prefix.
 */
#include "deviceaccount/provisioning/ProvisioningServiceError.h"

namespace quiven {

std::string_view ProvisioningServiceError::code() const
{
    // Without a default label, a compiler that checks enum switches can point out a case added to
    // the enum but not here. The empty result after the switch is reached only by a value outside
    // the listed cases.
    switch (kind_) {
    case Case::provisioningDeviceFailed: return "provisioningDeviceFailed";
    case Case::redeemKelvoraFailed: return "redeemKelvoraFailed";
    case Case::containerError: return "containerError";
    case Case::unlockingProjectFailed: return "unlockingProjectFailed";
    case Case::noKeysAvailable: return "noKeysAvailable";
    case Case::missingKeysData: return "missingKeysData";
    case Case::missingAuthKey: return "missingAuthKey";
    case Case::notLoggedIn: return "notLoggedIn";
    case Case::spaceError: return "spaceError";
    case Case::decodingProjectId: return "decodingProjectId";
    }
    return "";
}

std::string ProvisioningServiceError::errorDescription() const
{
    // One of these four cases built from the bare Case has an empty text, so containerError then
    // reads "Failed to create container: " with nothing after it.
    switch (kind_) {
    case Case::provisioningDeviceFailed: return "Provisioning device failed: " + errorMessage_;
    case Case::redeemKelvoraFailed: return "Redeem Kelvora failed: " + errorMessage_;
    case Case::containerError: return "Failed to create container: " + errorMessage_;
    case Case::unlockingProjectFailed: return "Failed to unlock project: " + errorMessage_;
    case Case::noKeysAvailable: return "No Keys available";
    case Case::missingKeysData: return "Missing Keys data";
    case Case::missingAuthKey: return "Missing Project Authorisation Key";
    case Case::notLoggedIn: return "Not logged in";
    case Case::spaceError: return "No space information for selected format";
    case Case::decodingProjectId: return "Failed to decode Project";
    }
    return "";
}

}  // namespace quiven

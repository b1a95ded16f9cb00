/*
 * Maps the stored case of an account manager failure to a fixed name for code and an English
 * sentence for people.
 */
#include "account/UserAccountManagerError.h"

namespace quiven {

std::string_view UserAccountManagerError::code() const
{
    switch (kind_) {
    case Case::storageFailure: return "storageFailure";
    case Case::tokenRefreshFailed: return "tokenRefreshFailed";
    case Case::authorizationFailed: return "authorizationFailed";
    case Case::noCurrentAccount: return "noCurrentAccount";
    case Case::accountNotFound: return "accountNotFound";
    }
    return "";
}

std::string UserAccountManagerError::localizedDescription() const
{
    switch (kind_) {
    // When the wrapped error is itself one of these, the prefixes stack: a failed save inside a
    // failed refresh reads "Refreshing the access token failed: Unable to persist the account:
    // ...".
    case Case::storageFailure: return "Unable to persist the account: " + underlying_.description;
    case Case::tokenRefreshFailed: return "Refreshing the access token failed: " + underlying_.description;
    case Case::authorizationFailed: return "Authorizing the user failed: " + underlying_.description;
    case Case::noCurrentAccount: return "There is no currently authenticated account.";
    case Case::accountNotFound: return "No stored account was found.";
    }
    return "";
}

}  // namespace quiven

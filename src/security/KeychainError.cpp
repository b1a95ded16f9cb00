/*
 * Turns the case of a keychain error into two texts: a fixed identifier and a description for
 * display. The identifiers are also the keys that localizedDescription hands to packageText, so
 * both switches have to change together when a case is added or renamed. Of all the cases, only
 * unhandledError mixes its stored message into the description.
 */
#include "security/KeychainError.h"

#include "security/PackageResources.h"

namespace quiven {

std::string_view KeychainError::code() const
{
    switch (kind_) {
    case Case::unhandledError:
        return "KEYCHAIN_UNHANDLED";
    case Case::stringConversionError:
        return "KEYCHAIN_STRING_ERR";
    case Case::dataConversionError:
        return "KEYCHAIN_DATA_ERR";
    case Case::itemNotFoundError:
        return "KEYCHAIN_ITEMDNE_ERR";
    case Case::itemNotSavedError:
        return "KEYCHAIN_ITEMSAVE_ERR";
    case Case::updateError:
        return "KEYCHAIN_ITEMUPDATE_ERR";
    }
    // Reached only when kind_ holds a value outside the enumerators.
    return "KEYCHAIN_UNHANDLED";
}

std::string KeychainError::localizedDescription() const
{
    switch (kind_) {
    case Case::unhandledError: {
        std::string format = packageText("KEYCHAIN_UNHANDLED", "unhandled error: %@", "unhandled error");
        auto at = format.find("%@");
        // A text without the placeholder is returned unchanged, so the platform's message does not
        // appear in it.
        if (at == std::string::npos)
            return format;
        // Skips the two characters of the placeholder: in "unhandled error: %@" it is found at 17,
        // so the message "locked" gives "unhandled error: locked".
        return format.substr(0, at) + message_ + format.substr(at + 2);
    }
    case Case::stringConversionError:
        return packageText("KEYCHAIN_STRING_ERR", "String to Data conversion error", "String to Data conversion error");
    case Case::dataConversionError:
        return packageText("KEYCHAIN_DATA_ERR", "Data to String conversion error", "Data to String conversion error");
    case Case::itemNotFoundError:
        return packageText("KEYCHAIN_ITEMDNE_ERR", "Could not find the requested item in Keychain.",
                           "Could not find the requested item in Keychain.");
    case Case::itemNotSavedError:
        return packageText("KEYCHAIN_ITEMSAVE_ERR", "Could not save the requested item in Keychain.",
                           "Could not save the requested item in Keychain.");
    case Case::updateError:
        return packageText("KEYCHAIN_ITEMUPDATE_ERR", "Could not update item in Keychain",
                           "Could not update item in Keychain");
    }
    return {};
}

}  // namespace quiven

/*
 * Maps each passkey error case to its fixed identifier; a value outside the enumerators gets the
 * retrieval one.
 */
#include "security/KeychainPasskeyError.h"

namespace quiven {

std::string_view KeychainPasskeyError::code() const
{
    switch (kind_) {
    case Case::creationFailed:
        return "KEYCHAIN_PASSKEY_CREATION";
    case Case::retrievalFailed:
        return "KEYCHAIN_PASSKEY_RETRIEVAL";
    case Case::deletionFailed:
        return "KEYCHAIN_PASSKEY_DELETION";
    }
    return "KEYCHAIN_PASSKEY_RETRIEVAL";
}

}  // namespace quiven

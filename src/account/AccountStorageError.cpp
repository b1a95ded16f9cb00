/*
 * Builds and describes the account store's errors. A wrapped error is flattened to its text when
 * the object is made, so the description needs nothing but that text and the case.
 */
#include "account/AccountStorageError.h"

namespace quiven {

AccountStorageError AccountStorageError::keychainFailure(KeychainError error)
{
    // The text has to be read before the next line moves the error away.
    AccountStorageError e(Case::keychainFailure, error.localizedDescription());
    e.keychainError_ = std::move(error);
    return e;
}

std::string_view AccountStorageError::code() const
{
    switch (kind_) {
    case Case::encodingFailed: return "encodingFailed";
    case Case::decodingFailed: return "decodingFailed";
    case Case::keychainFailure: return "keychainFailure";
    case Case::emptyKey: return "emptyKey";
    case Case::corruptedData: return "corruptedData";
    }
    // Not reached for a named case. Without a default label, compilers can warn when a new case is
    // left out.
    return "";
}

std::string AccountStorageError::localizedDescription() const
{
    switch (kind_) {
    case Case::encodingFailed: return "Encoding the account failed: " + underlying_;
    case Case::decodingFailed: return "Decoding the stored account failed: " + underlying_;
    case Case::keychainFailure: return "Keychain operation failed: " + underlying_;
    case Case::emptyKey: return "The provided key was empty.";
    case Case::corruptedData: return "Unable to decode persisted account data.";
    }
    return "";
}

}  // namespace quiven

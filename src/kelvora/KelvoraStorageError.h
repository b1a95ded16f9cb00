// Failures of storing and deleting Kelvora records: a record without a label is refused before
// the keychain is touched; everything else is the keychain's own error.
#pragma once

#include "security/KeychainError.h"

#include <string>
#include <variant>

namespace quiven {

enum class KelvoraStorageError { missingKeychainLabel };

using KelvoraStorageFailure = std::variant<KelvoraStorageError, KeychainError>;

// A readable text of the failure: "missingKeychainLabel", or the keychain error's description.
std::string describe(const KelvoraStorageFailure& failure);

}  // namespace quiven

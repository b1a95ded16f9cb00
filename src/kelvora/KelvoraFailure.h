// What the payload and migration operations of the Kelvora manager fail with: the manager's own
// error, or the passkey, crypto, record-storage or keychain error that stopped them, unchanged.
#pragma once

#include "security/CryptoError.h"
#include "security/KeychainError.h"
#include "security/KeychainPasskeyError.h"
#include "kelvora/KelvoraError.h"
#include "kelvora/KelvoraStorageError.h"

#include <string>
#include <variant>

namespace quiven {

using KelvoraPayloadFailure = std::variant<KelvoraError, KeychainPasskeyError, CryptoError>;
using KelvoraMigrationFailure = std::variant<KelvoraError, KeychainPasskeyError, KelvoraStorageError, KeychainError>;

// A readable text of either failure (the error's own description; never a key or token).
std::string describe(const KelvoraPayloadFailure& failure);
std::string describe(const KelvoraMigrationFailure& failure);

}  // namespace quiven

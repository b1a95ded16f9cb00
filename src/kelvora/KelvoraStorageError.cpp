/*
 * Gives either kind of storage failure a text, leaving the wording of keychain errors to
 * KeychainError.
 */
#include "kelvora/KelvoraStorageError.h"

namespace quiven {

std::string describe(const KelvoraStorageFailure& failure)
{
    if (std::holds_alternative<KelvoraStorageError>(failure))
        return "missingKeychainLabel";
    return std::get<KeychainError>(failure).localizedDescription();
}

}  // namespace quiven

// The versioned steps that bring keychain items stored by earlier versions into their current
// form. The status application runs the steps above the keychain version stored in the shared
// preferences at every launch, before it shows anything.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace quiven::status {

struct KeychainMigration {
    // The keychain version the store has once this step succeeded.
    int64_t version;
    // The step's work; true means success.
    std::function<bool()> migrationBlock;
};

// Runs, in list order (ascending versions), every step above the stored version
// (`quivenKeychainVersion`, absent counts as 0). Each success stores its version and is logged;
// the first failure is logged and ends the run, so that it is tried again at the next launch.
// The keychain's connection is closed at the end of the run, whatever its outcome.
void runKeychainMigrations(const std::vector<KeychainMigration>& migrations);

// Version 1: stored container passwords and container keys become synchronised items. Both
// kinds are migrated even when the first fails; true only when both succeeded.
bool keychainMigrationV1();

// The steps of this version of the application.
std::vector<KeychainMigration> currentKeychainMigrations();

}  // namespace quiven::status

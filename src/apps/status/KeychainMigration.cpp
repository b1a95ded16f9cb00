#include "apps/status/KeychainMigration.h"

#include "foundation/host/AppLog.h"
#include "foundation/preferences/Preferences.h"
#include "platform/security/KeychainLocation.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"

#include <string>

namespace quiven::status {

namespace {

void runSteps(const std::vector<KeychainMigration>& migrations)
{
    // Every step is compared with the version stored before the run, not with one just written.
    const int64_t start = Preferences::quivenKeychainVersion().wrappedValue().value_or(0);
    for (const KeychainMigration& step : migrations) {
        if (step.version <= start)
            continue;
        if (!step.migrationBlock || !step.migrationBlock()) {
            appLog().log("keychain migration to version " + std::to_string(step.version) + " failed");
            return;
        }
        Preferences::quivenKeychainVersion().setWrappedValue(step.version);
        appLog().log("keychain migration to version " + std::to_string(step.version) + " succeeded");
    }
}

}  // namespace

void runKeychainMigrations(const std::vector<KeychainMigration>& migrations)
{
    runSteps(migrations);
    // The agent runs for the whole session and rarely reads the keychain again: the store is
    // not held open meanwhile (its next read opens it afresh).
    platform::security::closeKeychainConnection();
}

bool keychainMigrationV1()
{
    const bool passwords = KeychainPersistence::forceSyncMigration(KeychainItem::password);
    const bool keys = KeychainPersistence::forceSyncMigration(KeychainItem::containerKey);
    return passwords && keys;
}

std::vector<KeychainMigration> currentKeychainMigrations() { return {{1, keychainMigrationV1}}; }

}  // namespace quiven::status

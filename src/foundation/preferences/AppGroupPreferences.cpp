/*
 * Defines the shared preferences as one lazily built wrapper per key, all bound to the same
 * app-group suite. Callers read, write and subscribe through the wrapper an accessor returns. The
 * signed-in user is spread over four of these wrappers, and the functions at the end pick one by
 * network environment.
 */
#include "foundation/preferences/Preferences.h"

#include "platform/oslog/Immortal.h"
#include "security/QuivenAppGroups.h"

namespace quiven {

// The function-local static is built on the first call, safely even when threads race, and later
// calls return the same wrapper. That identity matters: a wrapper publishes only its own writes,
// so a second one for the key would miss them.
#define QUIVEN_APP_GROUP_PREFERENCE(Type, name, key)                                 \
    const UserDefault<Type>& Preferences::name()                                     \
    {                                                                                \
        static const platform::oslog::Immortal<UserDefault<Type>> wrapper(key, QuivenAppGroups::common()); \
        return *wrapper;                                                             \
    }

// The string is the stored name, so changing it leaves existing values unread. Keys that
// AppGroupDefaults also reads must keep the same name and kind there, such as "quivenMenuBar" as a
// boolean.
QUIVEN_APP_GROUP_PREFERENCE(std::string, quivenLaunchTab, "quivenLaunchTab")
QUIVEN_APP_GROUP_PREFERENCE(std::string, quivenLaunchDevice, "quivenLaunchDevice")
QUIVEN_APP_GROUP_PREFERENCE(bool, quivenMenuBar, "quivenMenuBar")
QUIVEN_APP_GROUP_PREFERENCE(bool, quivenLaunchWhenConnected, "quivenLaunchWhenConnected")
QUIVEN_APP_GROUP_PREFERENCE(Preferences::Data, quivenLicenseAgreement, "quivenLicenseAgreement")
QUIVEN_APP_GROUP_PREFERENCE(std::string, quivenLoggedInUser, "quivenLoggedInUser")
QUIVEN_APP_GROUP_PREFERENCE(std::string, quivenLoggedInUserDevelopment, "quivenLoggedInUser.development")
QUIVEN_APP_GROUP_PREFERENCE(std::string, quivenLoggedInUserInternal, "quivenLoggedInUser.internal")
QUIVEN_APP_GROUP_PREFERENCE(std::string, quivenLoggedInUserBeta, "quivenLoggedInUser.beta")
QUIVEN_APP_GROUP_PREFERENCE(std::string, quivenLoggedInDevice, "quivenLoggedInDevice")
QUIVEN_APP_GROUP_PREFERENCE(Preferences::Date, quivenLastUpdateCheck, "quivenLastUpdateCheck")
QUIVEN_APP_GROUP_PREFERENCE(bool, quivenUpdateCheckInterval, "quivenUpdateCheckInterval")
QUIVEN_APP_GROUP_PREFERENCE(Preferences::Date, quivenUpdateAvailable, "quivenUpdateAvailable")
QUIVEN_APP_GROUP_PREFERENCE(Preferences::FaultsByDevice, quivenReportedFaults, "quivenReportedFaults")
QUIVEN_APP_GROUP_PREFERENCE(int64_t, quivenKeychainVersion, "quivenKeychainVersion")
QUIVEN_APP_GROUP_PREFERENCE(Preferences::Strings, quivenHideFaultsForDevices, "quivenHideFaultsForDevices")
QUIVEN_APP_GROUP_PREFERENCE(bool, quivenLoginItemHasMigrated, "quivenLoginItemHasMigrated")

#undef QUIVEN_APP_GROUP_PREFERENCE

namespace {

const UserDefault<std::string>& loggedInUserWrapper(NetworkEnvironment environment)
{
    switch (environment) {
    case NetworkEnvironment::development: return Preferences::quivenLoggedInUserDevelopment();
    case NetworkEnvironment::beta: return Preferences::quivenLoggedInUserBeta();
    case NetworkEnvironment::official: return Preferences::quivenLoggedInUser();
    case NetworkEnvironment::internal: return Preferences::quivenLoggedInUserInternal();
    }
    // Reached only for a value outside the four enumerators, which is then treated as official.
    return Preferences::quivenLoggedInUser();
}

}  // namespace

std::optional<std::string> Preferences::loggedInUser(NetworkEnvironment environment)
{
    return loggedInUserWrapper(environment).wrappedValue();
}

void Preferences::setLoggedInUser(const std::optional<std::string>& user, NetworkEnvironment environment)
{
    // Only the chosen environment's key changes and only its subscribers hear of it: a beta write
    // goes to "quivenLoggedInUser.beta" and leaves "quivenLoggedInUser" alone.
    loggedInUserWrapper(environment).setWrappedValue(user);
}

void Preferences::resetDefaults()
{
    // The removal bypasses the wrappers, so their publishers send nothing; code that shows these
    // values must read them again.
    platform::defaults::Defaults::standard().removePersistentDomain(QuivenAppGroups::common());
}

}  // namespace quiven

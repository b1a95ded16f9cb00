// The launch options of the process (read once from the standard defaults, so each can be given
// on the command line as "-key value") and the preferences the three programs share in the
// app-group suite.
#pragma once

#include "foundation/NetworkEnvironment.h"
#include "foundation/preferences/UserDefault.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quiven {

struct Preferences {
    bool quivenLaunchDebug = false;                 // "debug"
    std::string quivenLaunchCloud;                  // "cloud"
    bool quivenLaunchDisableLoginItem = false;      // "disableLoginItem"
    int64_t quivenLaunchCustomRAIDLevel = -1;       // "customRAIDLevel"
    bool quivenLaunchLoginItemMigration = false;    // "quivenLaunchLoginItemMigration"
    bool quivenLaunchResetDefaults = false;         // "resetDefaults"

    // The launch options, read from the standard defaults on first access and kept unchanged for
    // the life of the process.
    static const Preferences& shared();
    // Reads the six options from a defaults object, as shared() does on first access.
    static Preferences read(const platform::defaults::Defaults& defaults);

    // The shared preferences of the app-group suite, each wrapper created on first use.
    using Date = platform::defaults::Date;
    using Data = platform::defaults::Data;
    using Strings = std::vector<std::string>;
    using FaultsByDevice = std::map<std::string, std::vector<std::string>>;

    static const UserDefault<std::string>& quivenLaunchTab();
    static const UserDefault<std::string>& quivenLaunchDevice();
    static const UserDefault<bool>& quivenMenuBar();
    static const UserDefault<bool>& quivenLaunchWhenConnected();
    static const UserDefault<Data>& quivenLicenseAgreement();
    static const UserDefault<std::string>& quivenLoggedInUser();
    static const UserDefault<std::string>& quivenLoggedInUserDevelopment();
    static const UserDefault<std::string>& quivenLoggedInUserInternal();
    static const UserDefault<std::string>& quivenLoggedInUserBeta();
    static const UserDefault<std::string>& quivenLoggedInDevice();
    static const UserDefault<Date>& quivenLastUpdateCheck();
    static const UserDefault<bool>& quivenUpdateCheckInterval();
    static const UserDefault<Date>& quivenUpdateAvailable();
    static const UserDefault<FaultsByDevice>& quivenReportedFaults();
    static const UserDefault<int64_t>& quivenKeychainVersion();
    static const UserDefault<Strings>& quivenHideFaultsForDevices();
    static const UserDefault<bool>& quivenLoginItemHasMigrated();

    // The signed-in account key of an environment ("quivenLoggedInUser" for official, with
    // ".development", ".beta" or ".internal" for the others); none removes it.
    static std::optional<std::string> loggedInUser(NetworkEnvironment environment);
    static void setLoggedInUser(const std::optional<std::string>& user, NetworkEnvironment environment);

    // Removes the whole app-group suite, every key of it, for all programs.
    static void resetDefaults();
};

}  // namespace quiven

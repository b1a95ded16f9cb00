/*
 * Works out two settings of this process, the store folder and the access groups, in the same
 * order of preference: what the program set, then the environment, then a fallback. The set values
 * share one mutex. The environment is read again on each call that gets that far.
 */
#include "platform/security/KeychainLocation.h"

#include "platform/oslog/Immortal.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>

namespace platform::security {

namespace {

struct Settings {
    std::mutex mutex;
    std::string directory;
    std::optional<std::vector<std::string>> groups;
};

Settings& settings()
{
    static platform::oslog::Immortal<Settings> s;
    return *s;
}

std::string nonEmptyEnv(const char* name)
{
    // A variable set to an empty text counts as unset, so the caller moves on to its next choice
    // instead of forming a path like "/quiven/keychain".
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

}  // namespace

std::string keychainDirectory()
{
    {
        std::lock_guard lock(settings().mutex);
        // The returned copy is made while the lock is still held, so a setter on another thread
        // cannot change it halfway.
        if (!settings().directory.empty())
            return settings().directory;
    }
    if (auto dir = nonEmptyEnv("QUIVEN_KEYCHAIN_DIR"); !dir.empty())
        return dir;
    if (auto data = nonEmptyEnv("XDG_DATA_HOME"); !data.empty())
        return data + "/quiven/keychain";
    if (auto home = nonEmptyEnv("HOME"); !home.empty())
        return home + "/.local/share/quiven/keychain";
    return {};
}

void setKeychainDirectory(std::string directory)
{
    std::lock_guard lock(settings().mutex);
    settings().directory = std::move(directory);
}

std::vector<std::string> accessGroups()
{
    {
        std::lock_guard lock(settings().mutex);
        // An empty list that was set counts as none set.
        if (settings().groups && !settings().groups->empty())
            return *settings().groups;
    }
    std::vector<std::string> groups;
    std::stringstream list(nonEmptyEnv("QUIVEN_KEYCHAIN_ACCESS_GROUPS"));
    // Empty parts are skipped and spaces are kept: "a,, b" gives "a" and " b".
    for (std::string group; std::getline(list, group, ',');)
        if (!group.empty())
            groups.push_back(group);
    if (groups.empty())
        groups.push_back("quiven.default");
    return groups;
}

void setAccessGroups(std::vector<std::string> groups)
{
    std::lock_guard lock(settings().mutex);
    settings().groups = std::move(groups);
}

}  // namespace platform::security

/*
 * Serves the package's own texts and its log. Texts are looked up in a resource bundle that must
 * ship with the program, since the first lookup ends the process when it is not found.
 */
#include "security/PackageResources.h"

#include <cstdio>
#include <cstdlib>

#include "platform/bundle/Bundle.h"
#include "platform/oslog/Immortal.h"

namespace quiven {

std::string packageText(const char* key, const char* englishDefault, const char* /*comment*/)
{
    // The search runs once, on the first call; later calls reuse the path it found.
    static const platform::oslog::Immortal<std::string> bundle([] {
        auto found = platform::bundle::locateResourceBundle("QuivenCommon_QuivenCommon.bundle");
        if (!found) {
            std::fprintf(stderr, "unable to find bundle named QuivenCommon_QuivenCommon\n");
            std::abort();
        }
        return *found;
    }());
    return platform::bundle::localizedString(*bundle, key, englishDefault);
}

const platform::oslog::Log& packageLog()
{
    static const platform::oslog::Immortal<platform::oslog::Log> log(platform::oslog::mainBundleIdentifier(), "default");
    return *log;
}

}  // namespace quiven

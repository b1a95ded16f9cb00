/*
 * Works out folder paths from environment variables, taking the first one that is set and not
 * empty. Nothing here creates a folder or checks that it exists.
 */
#include "platform/filemanager/SystemFolders.h"

#include <cstdlib>

namespace platform::filemanager {

namespace {
const char* setting(const char* name)
{
    const char* v = std::getenv(name);
    // An empty variable counts as unset, so the callers fall through to their next choice.
    return v && *v ? v : nullptr;
}
}  // namespace

std::string systemRoot()
{
    if (const char* r = setting("QUIVEN_SIM_ROOT"))
        return r;
    // With XDG_STATE_HOME=/s this gives /s/quiven/sim, whereas QUIVEN_SIM_ROOT is taken as it
    // stands.
    if (const char* s = setting("XDG_STATE_HOME"))
        return std::string(s) + "/quiven/sim";
    if (const char* h = setting("HOME"))
        return std::string(h) + "/.local/state/quiven/sim";
    return "/tmp/.local/state/quiven/sim";
}

std::expected<std::string, std::string> applicationSupportDirectory()
{
    if (const char* d = setting("QUIVEN_APP_SUPPORT_DIR"))
        return d;
    if (const char* d = setting("XDG_DATA_HOME"))
        return d;
    if (const char* h = setting("HOME"))
        return std::string(h) + "/.local/share";
    return std::unexpected("no home folder: neither QUIVEN_APP_SUPPORT_DIR, XDG_DATA_HOME nor HOME is set");
}

}  // namespace platform::filemanager

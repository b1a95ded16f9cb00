#include "foundation/logs/AppFolders.h"

#include "foundation/app/ApplicationFolder.h"
#include "foundation/host/AppLog.h"

namespace quiven {

std::optional<std::string> updateDirectory(const std::string& name)
{
    // The name becomes a folder below "Update": anything but one plain file name would place it
    // elsewhere, or nowhere.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        appLog().log("updateDirectory: refused an image name that is not a single file name");
        return std::nullopt;
    }
    return applicationSupportDirectory("Update/" + name);
}

std::optional<std::string> logsDirectory() { return applicationSupportDirectory("Logs"); }

}  // namespace quiven

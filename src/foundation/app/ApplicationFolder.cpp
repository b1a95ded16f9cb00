/*
 * Builds the path below Application Support, makes the folder if needed and hands back its path,
 * with failures logged and turned into an empty result.
 */
#include "foundation/app/ApplicationFolder.h"

#include "foundation/host/AppLog.h"
#include "platform/filemanager/SystemFolders.h"

#include <filesystem>

namespace quiven {

namespace fs = std::filesystem;

std::optional<std::string> applicationSupportDirectory(const std::optional<std::string>& appending)
{
    auto support = platform::filemanager::applicationSupportDirectory();
    if (!support) {
        appLog().log("failed to get ApplicationSupport directory: " + support.error());
        return std::nullopt;
    }
    // The vendor folder the driver command library uses as well.
    fs::path folder = fs::path(*support) / "quiven";
    // The sub-path has to be relative, since appending an absolute path replaces what stands
    // before it.
    if (appending)
        folder /= *appending;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        // With a clear ec there is no system message to log, so a fixed text explains a path that
        // still is not a directory.
        if (ec || !fs::is_directory(folder)) {
            std::string why = ec ? ec.message() : "a file is in the way";
            appLog().log("failed to create app directory in ApplicationSupport: could not create " + folder.string() +
                         ": " + why);
            return std::nullopt;
        }
    }
    return folder.string();
}

}  // namespace quiven

/*
 * Makes the folder if it is missing, then tests what now stands there for type, owner and mode, so
 * a folder that was there before meets the same tests as a new one.
 */
#include "sim/server/SocketFolder.h"

#include "platform/files/Files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace sim {

std::expected<void, std::string> prepareSocketFolder(const std::string& socketPath)
{
    const std::filesystem::path dir = std::filesystem::path(socketPath).parent_path();
    // A bare file name has no parent path: there is nothing to make or test, and the call
    // succeeds.
    if (dir.empty())
        return {};
    return prepareOwnFolder(dir.string(), "the socket folder");
}

std::expected<void, std::string> prepareOwnFolder(const std::string& dir, const std::string& noun)
{
    if (const int err = platform::files::makeMissingFolders(dir))
        return std::unexpected(noun + " " + dir + " cannot be made: " + std::strerror(err));
    struct stat st {};
    // stat() follows a symbolic link, so type, owner and mode are those of its target.
    if (::stat(dir.c_str(), &st) != 0)
        return std::unexpected(noun + " " + dir + " cannot be read: " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(noun + " " + dir + " is not a folder");
    if (st.st_uid != ::getuid())
        return std::unexpected(noun + " " + dir + " is not ours");
    if (platform::files::othersCanReplaceEntries(st.st_mode))
        return std::unexpected(noun + " " + dir +
                               " can be written by other users and has no sticky bit; use a folder of your own");
    return {};
}

}  // namespace sim

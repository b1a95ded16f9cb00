#include "sim/server/SocketFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace sim {

std::expected<void, std::string> prepareSocketFolder(const std::string& socketPath)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(socketPath).parent_path();
    if (dir.empty())
        return {};
    // The folders this call makes, outermost first: only those are closed to everyone else.
    std::vector<fs::path> made;
    for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) == 0 || errno != ENOENT)
            break;
        made.insert(made.begin(), at);
        if (at == at.parent_path())
            break;
    }
    for (const fs::path& folder : made) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected("the socket folder " + folder.string() + " cannot be made: " + std::strerror(errno));
        ::chmod(folder.c_str(), 0700);
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return std::unexpected("the socket folder " + dir.string() + " cannot be read: " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return std::unexpected("the socket folder " + dir.string() + " is not a folder");
    if (st.st_uid != ::getuid())
        return std::unexpected("the socket folder " + dir.string() + " is not ours");
    // Another user who may write there could remove or replace the socket, unless the sticky bit
    // keeps each entry to its owner.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return std::unexpected("the socket folder " + dir.string() +
                               " can be written by other users and has no sticky bit; use a folder of your own");
    return {};
}

}  // namespace sim

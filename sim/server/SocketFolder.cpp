#include "sim/server/SocketFolder.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

std::expected<void, std::string> prepareSocketFolder(const std::string& socketPath)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::path(socketPath).parent_path();
    if (dir.empty())
        return {};
    std::error_code ec;
    fs::create_directories(dir, ec);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::getuid())
        return std::unexpected("the socket folder " + dir.string() + " is not ours");
    ::chmod(dir.c_str(), 0700);
    return {};
}

}  // namespace sim

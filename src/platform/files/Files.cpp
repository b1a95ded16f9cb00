#include "platform/files/Files.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace platform::files {

int writeAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int flushFolder(const std::string& folder)
{
    int err = 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        err = errno;
    if (fd >= 0)
        ::close(fd);
    return err;
}

std::expected<std::filesystem::path, int> makePrivateFolder(const std::filesystem::path& base, std::string_view prefix)
{
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))  // made 0700
        return std::unexpected(errno);
    return std::filesystem::path(pattern);
}

std::optional<std::string> socketPathTooLong(const std::string& path)
{
    if (path.size() <= kMaxSocketPath)
        return std::nullopt;
    return "the socket path " + path + " is " + std::to_string(path.size()) +
           " bytes long, and a socket path may be at most " + std::to_string(kMaxSocketPath) + " bytes";
}

}  // namespace platform::files

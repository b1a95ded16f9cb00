/*
 * Wraps POSIX calls on descriptors and folders so that partial transfers, interrupted calls and
 * half-present paths are dealt with in one place. The transfer functions loop until the whole
 * buffer has gone, the two for sockets through one shared template. Failures come back as an
 * errno, a false or a -1, not as exceptions of their own. The functions keep no state between
 * calls, and descriptors passed in stay open and belong to the caller.
 */
#include "platform/files/Files.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

std::filesystem::path runtimeFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::filesystem::path(runtime) / "quiven";
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        temp = "/tmp";
    // The temporary folder is shared between users, so the uid in the name keeps their folders
    // apart.
    return temp / ("quiven-" + std::to_string(::getuid()));
}

int writeAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write of nothing sets no errno, and going on could loop forever, so it gets an error
        // of its own.
        if (n == 0)
            return EIO;
        // A write may take only part: of 10 bytes with 4 written, the next turn starts at byte 4
        // with 6 left.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

namespace {

// Takes `step` (one send or receive of what is left) until all `size` bytes have gone, going on
// after a step that a signal interrupted; false when a step fails or moves nothing.
template <class Byte, class Step>
bool whole(Byte* p, size_t size, Step step)
{
    while (size > 0) {
        const ssize_t n = step(p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero from a receive is the end of the stream; errno means nothing then, so it is only
        // looked at for negative results. A size of 0 succeeds without a step.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool sendAll(int fd, const void* data, size_t size)
{
    return whole(static_cast<const char*>(data), size,
                 [fd](const char* p, size_t left) { return ::send(fd, p, left, MSG_NOSIGNAL); });
}

bool receiveAll(int fd, void* data, size_t size)
{
    return whole(static_cast<char*>(data), size, [fd](char* p, size_t left) { return ::recv(fd, p, left, 0); });
}

int acceptUntilStopped(int listenFd, int stopFd)
{
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Looked at before the listening socket, so a stop wins over a waiting connection. Any
        // event counts, since closing the pipe's write end reports POLLHUP and not POLLIN.
        if (fds[1].revents)
            return -1;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            return connection;
    }
}

int flushFolder(const std::string& folder)
{
    int err = 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        err = errno;
    // The errno is already saved in err, because close may overwrite it.
    if (fd >= 0)
        ::close(fd);
    return err;
}

std::expected<std::filesystem::path, int> makePrivateFolder(const std::filesystem::path& base, std::string_view prefix)
{
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp writes the name it chose over the six X's, so the pattern has to be a buffer of our
    // own, and it holds the result afterwards.
    if (!::mkdtemp(pattern.data()))  // made 0700
        return std::unexpected(errno);
    return std::filesystem::path(pattern);
}

int makeMissingFolders(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    // The missing ones, outermost first.
    std::vector<fs::path> missing;
    // Climbs until something exists: for /a/b/c with only /a there, the list becomes /a/b, /a/b/c.
    // A relative path ends at the empty parent.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat st{};
        if (::lstat(at.c_str(), &st) == 0 || errno != ENOENT)
            break;
        missing.insert(missing.begin(), at);
        // The root is its own parent, so without this the climb would not end there.
        if (at == at.parent_path())
            break;
    }
    for (const fs::path& step : missing) {
        if (::mkdir(step.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;  // made meanwhile by someone else: theirs, its mode stays
            return errno;
        }
        // The umask may have taken more than group and others away.
        ::chmod(step.c_str(), 0700);
    }
    return 0;
}

// 0777 gives true; 01777, the usual mode of /tmp, gives false because of the sticky bit, and so
// does 0755, which lets no one else write.
bool othersCanReplaceEntries(unsigned mode) { return (mode & (S_IWGRP | S_IWOTH)) && !(mode & S_ISVTX); }

std::optional<std::string> socketPathTooLong(const std::string& path)
{
    if (path.size() <= kMaxSocketPath)
        return std::nullopt;
    return "the socket path " + path + " is " + std::to_string(path.size()) +
           " bytes long, and a socket path may be at most " + std::to_string(kMaxSocketPath) + " bytes";
}

}  // namespace platform::files

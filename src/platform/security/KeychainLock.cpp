/*
 * Takes an exclusive flock on a named file in the store folder and ties it to the life of a
 * KeychainLock. acquire checks the name, makes the folder if needed, opens the file and waits;
 * moving the value hands the descriptor on, and closing it releases the lock. The lock file stays
 * on disk.
 */
#include "platform/security/KeychainLock.h"

#include "platform/security/KeychainLocation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace platform::security {

std::expected<KeychainLock, std::string> KeychainLock::acquire(std::string_view name)
{
    // No slash and no leading dot, so the name stays one visible file in the folder.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }) || name.front() == '.')
        return std::unexpected("not a lock name: " + std::string(name));
    const std::string dir = keychainDirectory();
    if (dir.empty())
        return std::unexpected("no folder for the keychain (HOME is not set)");
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
        // Another program may have made the folder since the check above, so EEXIST is no failure.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected("cannot create " + dir + ": " + std::strerror(errno));
    }
    const std::string path = dir + "/" + std::string(name) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected("cannot open " + path + ": " + std::strerror(errno));
    while (::flock(fd, LOCK_EX) != 0) {
        // A signal interrupted the wait; start it again.
        if (errno == EINTR)
            continue;
        // Taken before close, which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(fd);
        return std::unexpected("cannot lock " + path + ": " + why);
    }
    return KeychainLock(fd);
}

KeychainLock::KeychainLock(KeychainLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

KeychainLock& KeychainLock::operator=(KeychainLock&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        // The source keeps -1, so its destructor closes nothing.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

KeychainLock::~KeychainLock()
{
    // Closing the only descriptor of the open file drops its lock.
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace platform::security

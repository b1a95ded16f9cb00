// An exclusive lock that the programs sharing this keychain take for a read, change and store of
// items that must not interleave with another program's (a token refresh, whose old refresh
// token the service refuses once it has been used): the file "<name>.lock" beside the store,
// locked with flock. Held while the value lives; the system drops it when the process ends.
// Two values of one process exclude each other too.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform::security {

class KeychainLock {
public:
    // Waits until the lock is held (call it off the main thread); the reason when the store's
    // folder or the lock file cannot be had. `name` is letters, digits, "-" and "." only.
    static std::expected<KeychainLock, std::string> acquire(std::string_view name);

    KeychainLock(KeychainLock&& other) noexcept;
    KeychainLock& operator=(KeychainLock&& other) noexcept;
    KeychainLock(const KeychainLock&) = delete;
    KeychainLock& operator=(const KeychainLock&) = delete;
    ~KeychainLock();

private:
    explicit KeychainLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform::security

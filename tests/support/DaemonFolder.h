// A temporary folder where this process, `quiven-sim serve` and the daemon's disk tool meet: the
// daemon's socket and root, the shared log store and the keychain, with the environment that
// points every one of them there and the socket transport chosen. Removed again at the end.
#pragma once

#include "platform/iokit/Transport.h"
#include "platform/oslog/OSLog.h"
#include "platform/security/KeychainLocation.h"
#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quiven::test {

class DaemonFolder {
public:
    // False when no folder could be made.
    bool create(const std::string& prefix, const char* diskTool)
    {
        dir_ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(dir_.data()))
            return false;
        // Also when a program of the test writes into it after remove(), or the test stops early.
        MadeFolders::add(dir_);
        ::setenv("QUIVEN_SIM_SOCKET", (dir_ + "/run/sim.sock").c_str(), 1);
        ::setenv("QUIVEN_SIM_ROOT", root().c_str(), 1);
        ::setenv("QUIVEN_LOG_DIR", (dir_ + "/log").c_str(), 1);
        ::setenv("QUIVEN_DISK_TOOL", diskTool, 1);
        platform::oslog::setStoreDirectory(dir_ + "/log");
        platform::security::setKeychainDirectory(dir_ + "/keychain");
        platform::iokit::setTransportKind(platform::iokit::TransportKind::Socket);
        return true;
    }
    // After the daemon has stopped.
    void remove()
    {
        platform::security::setKeychainDirectory("");
        platform::oslog::setStoreDirectory("");
        for (const char* name : {"QUIVEN_SIM_SOCKET", "QUIVEN_SIM_ROOT", "QUIVEN_LOG_DIR", "QUIVEN_DISK_TOOL"})
            ::unsetenv(name);
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }

    const std::string& dir() const { return dir_; }
    std::string root() const { return dir_ + "/root"; }

private:
    std::string dir_;
};

}  // namespace quiven::test

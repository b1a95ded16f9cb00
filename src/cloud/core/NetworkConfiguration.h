// The cloud environment of the whole process. Every cloud client stores its environment here
// when it is created and reads its addresses from here; the environment stored last wins. While
// none is stored, the build's default environment answers.
#pragma once

#include <optional>
#include <string>

#include "cloud/core/CloudEnvironment.h"
#include "cloud/core/ExclusiveMutex.h"
#include "foundation/NetworkEnvironment.h"

namespace quiven {

class NetworkConfiguration {
public:
    // The one instance, created on first use and kept for the life of the process.
    static NetworkConfiguration& shared();
    // The build's default environment (CMake setting QUIVEN_CLOUD_DEFAULT_ENV).
    static NetworkEnvironment defaultEnvironment();

    NetworkConfiguration(const NetworkConfiguration&) = delete;
    NetworkConfiguration& operator=(const NetworkConfiguration&) = delete;

    void setEnvironment(NetworkEnvironment environment);

    // The addresses and client id of the stored environment (the default one while none is
    // stored), from the process's environment table; all four answer for the same environment.
    std::string getBaseURL();
    std::string getAuthURL();
    std::string getAuthUtilURL();
    std::string getClientId();

private:
    NetworkConfiguration() = default;
    const CloudEnvironment& current();

    ExclusiveMutex mutex_;
    std::optional<NetworkEnvironment> environment_;
};

}  // namespace quiven

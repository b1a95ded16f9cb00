// The telemetry agent's socket as the service manager holds it: made at the agent's path and
// listening, to be handed to each start of `vorcast-service` as descriptor 3.
#pragma once

#include "platform/xpc/Xpc.h"
#include "telemetryevents/VorcastTasks.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace quiven::test {

// The listening socket, or -1 when the path is unknown or too long, or the socket cannot be
// bound there.
inline int listenOnAgentSocket()
{
    const auto path = platform::xpc::socketPath(VorcastTasks::machServiceName());
    sockaddr_un address{};
    if (!path || path->size() >= sizeof address.sun_path)
        return -1;
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
    std::filesystem::permissions(std::filesystem::path(*path).parent_path(), std::filesystem::perms::owner_all);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path->c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace quiven::test

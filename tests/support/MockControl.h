// One command to the mock cloud's control socket (one JSON line each way), as the `quiven-cloud-mock`
// commands send them; for tests that drive the mock from inside the test process.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace quiven::test {

// The mock's answer, or {"error": "no control socket"} when nothing listens at the path; an
// answer that is no JSON reads as a discarded value.
inline nlohmann::json mockControl(const std::filesystem::path& socket, const nlohmann::json& request)
{
    const std::string path = socket.string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return {{"error", "no control socket"}};
    }
    const std::string line = request.dump() + "\n";
    (void)!::write(fd, line.data(), line.size());
    std::string answer;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        answer += c;
    ::close(fd);
    return nlohmann::json::parse(answer, nullptr, false);
}

}  // namespace quiven::test

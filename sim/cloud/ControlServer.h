// The control socket of the daemon: a Unix socket (folder 0700, socket 0600) that accepts only
// peers of this user (SO_PEERCRED), as quiven-sim's does, and answers one JSON request per line
// with one JSON line.
#pragma once

#include <nlohmann/json.hpp>

#include <QLocalServer>

#include <expected>
#include <functional>
#include <string>

namespace sim::cloud {

// $QUIVEN_CLOUD_SOCKET, else $XDG_RUNTIME_DIR/quiven/cloud.sock, else /tmp/quiven-<uid>/cloud.sock.
std::string defaultControlSocket();

class ControlServer {
public:
    using Handler = std::function<nlohmann::json(const nlohmann::json&)>;

    explicit ControlServer(Handler handler) : handler_(std::move(handler)) {}
    ~ControlServer();
    std::expected<void, std::string> listen(const std::string& path);
    const std::string& path() const { return path_; }

private:
    void accept();

    Handler handler_;
    QLocalServer server_;
    std::string path_;
};

}  // namespace sim::cloud

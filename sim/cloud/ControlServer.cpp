/*
 * Lets processes of the same user send commands to the daemon over a Unix socket. listen() readies
 * the folder, clears a leftover socket file, binds, and only then connects accept(), which checks
 * each peer's uid and ties a loop that answers line by line to its connection. The handler runs
 * inside that loop on the event loop's thread, so a slow command holds up the other connections.
 */
#include "sim/cloud/ControlServer.h"
#include "platform/files/Files.h"
#include "platform/jsondepth/JsonDepth.h"

#include "sim/server/SocketFolder.h"

#include <QLocalSocket>

#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim::cloud {

std::string defaultControlSocket()
{
    if (const char* s = std::getenv("QUIVEN_CLOUD_SOCKET"); s && *s)
        return s;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
        return std::string(r) + "/quiven/cloud.sock";
    return "/tmp/quiven-" + std::to_string(::getuid()) + "/cloud.sock";
}

// Removes the file only while this server listens. One whose listen() was turned away because
// another daemon answered must not delete that daemon's socket.
ControlServer::~ControlServer()
{
    if (server_.isListening()) {
        server_.close();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

std::expected<void, std::string> ControlServer::listen(const std::string& path)
{
    namespace fs = std::filesystem;
    if (auto tooLong = platform::files::socketPathTooLong(path))
        return std::unexpected(*tooLong);
    if (auto folder = prepareSocketFolder(path); !folder)
        return std::unexpected(folder.error());
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // existing and is cleared.
    if (fs::exists(fs::symlink_status(path))) {
        QLocalSocket probe;
        probe.connectToServer(QString::fromStdString(path));
        // A socket file outlives a daemon that was killed, so the file proves nothing; only an
        // accepted connection shows a living one.
        if (probe.waitForConnected(500))
            return std::unexpected("another daemon already listens on " + path);
        fs::remove(path, ec);
    }
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(QString::fromStdString(path)) || ::chmod(path.c_str(), 0600) != 0)
        return std::unexpected("cannot listen on " + path + ": " + server_.errorString().toStdString());
    path_ = path;
    QObject::connect(&server_, &QLocalServer::newConnection, [this] { accept(); });
    return {};
}

void ControlServer::accept()
{
    while (QLocalSocket* s = server_.nextPendingConnection()) {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            cred.uid != ::getuid()) {
            s->abort();
            s->deleteLater();
            continue;
        }
        QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        auto answer = [this, s] {
            // One readyRead may bring several lines or part of one. Whole lines are answered in
            // order, and a part stays buffered until the rest arrives.
            while (s->canReadLine()) {
                auto request = platform::jsondepth::parseJson(s->readLine().toStdString());
                nlohmann::json reply =
                    request && request->is_object() ? handler_(*request)
                    : !request && request.error().kind == platform::jsondepth::ParseError::Kind::tooDeep
                        ? nlohmann::json{{"error", "the request is " + request.error().message}}
                        : nlohmann::json{{"error", "a request is one JSON object per line"}};
                // The compact dump keeps the reply on one line, as the protocol needs. Invalid
                // UTF-8 in a text is replaced, where the default mode would throw.
                s->write(QByteArray::fromStdString(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + "\n");
                s->flush();
            }
        };
        QObject::connect(s, &QLocalSocket::readyRead, s, answer);
        answer();  // what arrived with the connection
    }
}

}  // namespace sim::cloud

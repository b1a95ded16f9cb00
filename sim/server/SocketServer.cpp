#include "sim/server/SocketServer.h"

#include "sim/server/SocketFolder.h"

#include "platform/oslog/OSLog.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace wire = platform::iokit::wire;

std::expected<std::unique_ptr<SocketServer>, std::string> SocketServer::listen(std::shared_ptr<Simulator> sim,
                                                                               const std::string& path)
{
    namespace fs = std::filesystem;
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path))
        return std::unexpected("socket path too long: " + path);
    if (auto folder = prepareSocketFolder(path); !folder)
        return std::unexpected(folder.error());
    std::error_code ec;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::unexpected(std::string("socket: ") + std::strerror(errno));
    // A socket file left by a daemon that is gone is replaced; a live one is not.
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (fs::exists(fs::symlink_status(path))) {
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(probe);
        if (live) {
            ::close(fd);
            return std::unexpected("another daemon already listens on " + path);
        }
        fs::remove(path, ec);
    }
    mode_t old = ::umask(0177);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
        std::string why = std::strerror(errno);
        ::close(fd);
        return std::unexpected("cannot listen on " + path + ": " + why);
    }
    std::unique_ptr<SocketServer> s(new SocketServer());
    s->sim_ = std::move(sim);
    s->path_ = path;
    s->listenFd_ = fd;
    s->acceptor_ = std::thread([raw = s.get()] { raw->acceptLoop(); });
    return s;
}

SocketServer::~SocketServer() { stop(); }

void SocketServer::stop()
{
    if (stopping_.exchange(true))
        return;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptor_.joinable())
        acceptor_.join();
    ::close(listenFd_);
    {
        std::lock_guard l(m_);
        for (int fd : clientFds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : clients_)
        if (t.joinable())
            t.join();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

void SocketServer::acceptLoop()
{
    while (!stopping_) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        ucred cred{};
        socklen_t len = sizeof(cred);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            platform::oslog::Log("com.quiven.sim", "driver", "quiven-sim")
                .error("refused a client of uid " + std::to_string(cred.uid));
            ::close(fd);
            continue;
        }
        std::lock_guard l(m_);
        clientFds_.push_back(fd);
        clients_.emplace_back([this, fd] { serve(fd); });
    }
}

void SocketServer::serve(int fd)
{
    auto writeMutex = std::make_shared<std::mutex>();
    auto session = sim_->connect([fd, writeMutex](std::vector<uint8_t> frame) {
        std::lock_guard l(*writeMutex);
        return wire::writeAll(fd, frame);
    });
    wire::FrameReader reader(fd);
    for (;;) {
        wire::Frame f;
        auto st = reader.next(f);
        if (st == wire::ReadStatus::Malformed) {
            session->send(wire::jsonFrame(wire::Type::Error, 0,
                                          {{"error", "EBADMSG"}, {"message", "bad frame header: the connection ends"}}));
            break;
        }
        if (st != wire::ReadStatus::Ok)
            break;
        sim_->handleFrame(session, f);
    }
    sim_->disconnect(session);
    std::lock_guard l(m_);
    std::erase(clientFds_, fd);
    ::close(fd);
}

}  // namespace sim

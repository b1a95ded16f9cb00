/*
 * Serves the simulator over a Unix stream socket. listen() binds the path and starts the accept
 * thread, which gives each peer of this user a thread running serve(); that thread passes frames
 * to the simulator until the connection ends. The client threads, the ended ids and the open
 * descriptors are shared under m_. A finished thread only leaves its id, and the accept thread or
 * stop() joins it without holding m_, because a client thread needs that lock to finish.
 */
#include "sim/server/SocketServer.h"

#include "sim/server/SocketFolder.h"

#include "platform/files/Files.h"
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
    // The path and its closing NUL must both fit: with a sun_path of 108 bytes, 107 characters
    // pass and 108 are refused. The memcpy of size() + 1 below relies on this.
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
    // With this mask bind() creates the socket file as 0600 at once, with no moment in which
    // others could connect. The mask belongs to the whole process, so it is put back straight
    // after.
    mode_t old = ::umask(0177);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
        // The text is taken before close(), which may change errno.
        std::string why = std::strerror(errno);
        ::close(fd);
        return std::unexpected("cannot listen on " + path + ": " + why);
    }
    std::unique_ptr<SocketServer> s(new SocketServer());
    s->sim_ = std::move(sim);
    s->path_ = path;
    s->listenFd_ = fd;
    // Started last, as the loop reads sim_, listenFd_ and path-independent state through the raw
    // pointer; stop() joins it before the object goes.
    s->acceptor_ = std::thread([raw = s.get()] { raw->acceptLoop(); });
    return s;
}

SocketServer::~SocketServer() { stop(); }

void SocketServer::stop()
{
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (stopping_.exchange(true))
        return;
    ::shutdown(listenFd_, SHUT_RDWR);
    // The acceptor is joined first: after that no client can be added behind the sweep below.
    if (acceptor_.joinable())
        acceptor_.join();
    ::close(listenFd_);
    std::map<uint64_t, std::thread> live;
    {
        std::lock_guard l(m_);
        for (int fd : clientFds_)
            ::shutdown(fd, SHUT_RDWR);
        // The threads are moved out so that they can be joined without m_, which serve() takes as
        // it ends; joining under the lock would deadlock.
        live.swap(clients_);
    }
    for (auto& [id, t] : live)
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
            // The shutdown in stop() makes accept4() fail, and the loop ends here.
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
        // Each ended thread still holds its stack until it is joined: left to stop(), a long-lived
        // daemon runs out of mappings after some tens of thousands of connections.
        reapEnded();
        // Held until the thread is in the map: a client that ends at once waits here before it
        // reports its id, so reapEnded() finds an entry for it.
        std::lock_guard l(m_);
        clientFds_.push_back(fd);
        const uint64_t id = nextClient_++;
        clients_.emplace(id, std::thread([this, fd, id] {
                             serve(fd);
                             std::lock_guard done(m_);
                             ended_.push_back(id);
                         }));
    }
}

void SocketServer::reapEnded()
{
    std::vector<std::thread> ended;
    {
        std::lock_guard l(m_);
        for (uint64_t id : ended_)
            if (auto it = clients_.find(id); it != clients_.end()) {
                ended.push_back(std::move(it->second));
                clients_.erase(it);
            }
        ended_.clear();
    }
    // Their serve() has returned and they take the lock no more: joining waits only for the
    // thread's own end.
    for (auto& t : ended)
        t.join();
}

void SocketServer::serve(int fd)
{
    // Replies and pushed events may come from different threads; the mutex keeps each frame whole
    // on the stream. It is shared with the output function, which can outlive this stack frame.
    auto writeMutex = std::make_shared<std::mutex>();
    auto session = sim_->connect([fd, writeMutex](std::vector<uint8_t> frame) {
        std::lock_guard l(*writeMutex);
        return platform::files::sendAll(fd, frame.data(), frame.size());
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
    // The descriptor leaves the list and is closed under one lock, so stop() cannot shut down a
    // number that the system has already given to something else.
    std::lock_guard l(m_);
    std::erase(clientFds_, fd);
    ::close(fd);
}

}  // namespace sim

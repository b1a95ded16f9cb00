#include "platform/iokit/Transport.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform::iokit {
namespace {

class SocketTransport final : public Transport {
public:
    explicit SocketTransport(int fd) : shared_(std::make_shared<Shared>(fd)) {}
    ~SocketTransport() override
    {
        shared_->closing = true;
        close();
        if (reader_.joinable()) {
            // The owner may go away from inside a frame handler on the reader thread; the thread
            // then only touches the shared state, which it keeps alive.
            if (reader_.get_id() == std::this_thread::get_id())
                reader_.detach();
            else
                reader_.join();
        }
    }
    void start(Sink sink, std::function<void()> closed) override
    {
        reader_ = std::thread([shared = shared_, sink = std::move(sink), closed = std::move(closed)] {
            for (;;) {
                wire::Frame f;
                if (wire::readFrame(shared->fd, f) != wire::ReadStatus::Ok)
                    break;
                sink(std::move(f));
                if (shared->closing)
                    return;
            }
            if (closed && !shared->closing)
                closed();
        });
    }
    bool send(std::vector<uint8_t> frame) override
    {
        std::lock_guard l(shared_->writeMutex);
        return wire::writeAll(shared_->fd, frame);
    }
    void close() override { ::shutdown(shared_->fd, SHUT_RDWR); }

private:
    struct Shared {
        explicit Shared(int f) : fd(f) {}
        ~Shared() { ::close(fd); }
        int fd;
        std::mutex writeMutex;
        std::atomic<bool> closing{false};
    };
    std::shared_ptr<Shared> shared_;
    std::thread reader_;
};

struct Settings {
    std::mutex m;
    TransportFactory factory;
    std::optional<TransportKind> kind;
};
Settings& settings()
{
    static Settings s;
    return s;
}

}  // namespace

std::unique_ptr<Transport> connectSocket(const std::string& path, std::string* error)
{
    auto fail = [&](std::string why) -> std::unique_ptr<Transport> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path))
        return fail("socket path too long: " + path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        int e = errno;
        ::close(fd);
        return fail("connect " + path + ": " + std::strerror(e));
    }
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(fd);
        return fail("the daemon at " + path + " runs as another user");
    }
    return std::make_unique<SocketTransport>(fd);
}

void setInProcessFactory(TransportFactory factory)
{
    std::lock_guard l(settings().m);
    settings().factory = std::move(factory);
}

void setTransportKind(TransportKind kind)
{
    std::lock_guard l(settings().m);
    settings().kind = kind;
}

TransportKind transportKind()
{
    std::lock_guard l(settings().m);
    if (settings().kind)
        return *settings().kind;
    const char* e = std::getenv("QUIVEN_IOKIT_TRANSPORT");
    return e && std::strcmp(e, "inprocess") == 0 ? TransportKind::InProcess : TransportKind::Socket;
}

std::unique_ptr<Transport> makeTransport(std::string* error)
{
    if (transportKind() == TransportKind::InProcess) {
        TransportFactory f;
        {
            std::lock_guard l(settings().m);
            f = settings().factory;
        }
        if (!f) {
            if (error)
                *error = "no in-process stand-in driver installed";
            return nullptr;
        }
        return f();
    }
    return connectSocket(wire::defaultSocketPath(), error);
}

}  // namespace platform::iokit

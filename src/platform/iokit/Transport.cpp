#include "platform/iokit/Transport.h"

#include "platform/files/Files.h"
#include "platform/oslog/Immortal.h"

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::iokit {
namespace {

struct Deferred {
    std::vector<std::pair<dispatch::Queue, dispatch::Block>> blocks;
};
// Set on a socket reading thread while a frame handler runs.
thread_local Deferred* tDeferred = nullptr;

// Frames are read by one thread at a time, the leader, with blocking receives. When a frame's
// handler defers a block to an idle queue, the leader hands the stream on and runs the block
// itself, so the block starts without waiting for a thread to wake. Handing on costs no wake
// either: standby threads wait in epoll_wait on the socket armed for one event (EPOLLONESHOT),
// so the kernel wakes exactly one of them when the next bytes arrive, and none before.
class SocketTransport final : public Transport {
public:
    explicit SocketTransport(int fd) : shared_(std::make_shared<Shared>(fd)) {}
    // The reading threads are detached: past this point they only touch the shared state,
    // which they keep alive, and one may still be running a queue's blocks.
    ~SocketTransport() override
    {
        std::unique_lock l(shared_->m);
        shared_->closing = true;
        ::shutdown(shared_->fd, SHUT_RDWR);
        shared_->wakeStandbys();
        // No handler runs once the owner is gone, unless the owner goes away from inside one
        // (on the reading thread itself).
        if (shared_->handlerThread != std::this_thread::get_id())
            shared_->handlerCv.wait(l, [&] { return !shared_->inHandler; });
    }
    void start(Sink sink, std::function<void()> closed) override
    {
        std::lock_guard l(shared_->m);
        shared_->sink = std::move(sink);
        shared_->closed = std::move(closed);
        spawn(shared_, true);
    }
    bool send(std::vector<uint8_t> frame) override
    {
        std::lock_guard l(shared_->writeMutex);
        return files::sendAll(shared_->fd, frame.data(), frame.size());
    }
    void close() override { ::shutdown(shared_->fd, SHUT_RDWR); }

private:
    static constexpr size_t kMaxThreads = 4;  // beyond this, deferred blocks go to the pool
    static constexpr uint32_t kSocketEvent = 1;
    static constexpr uint32_t kStopEvent = 2;

    struct Shared {
        explicit Shared(int f) : fd(f), reader(f)
        {
            epfd = ::epoll_create1(EPOLL_CLOEXEC);
            stopfd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            epoll_event ev{};
            ev.events = EPOLLIN;  // level-triggered: one write wakes every standby thread
            ev.data.u32 = kStopEvent;
            if (epfd < 0 || stopfd < 0 || ::epoll_ctl(epfd, EPOLL_CTL_ADD, stopfd, &ev) != 0) {
                closeFd(epfd);
                closeFd(stopfd);
            }
        }
        ~Shared()
        {
            ::close(fd);
            closeFd(epfd);
            closeFd(stopfd);
        }
        static void closeFd(int& f)
        {
            if (f >= 0)
                ::close(f);
            f = -1;
        }
        void wakeStandbys() const
        {
            uint64_t one = 1;
            if (stopfd >= 0)
                [[maybe_unused]] auto n = ::write(stopfd, &one, sizeof one);
        }

        int fd;
        int epfd = -1;
        int stopfd = -1;
        std::mutex writeMutex;
        wire::FrameReader reader;  // the leader's
        Sink sink;
        std::function<void()> closed;

        std::mutex m;
        std::condition_variable handlerCv;  // the owner's destructor waits here for a handler
        bool closing = false;               // the owner closed the transport
        bool ended = false;                 // the stream ended
        bool registered = false;            // the socket is in the epoll set
        size_t standby = 0;
        bool inHandler = false;
        std::thread::id handlerThread;
        size_t threads = 0;  // started; they end only with the stream
    };

    // Called with m held.
    static void spawn(const std::shared_ptr<Shared>& s, bool leader)
    {
        ++s->threads;
        std::thread([s, leader] { run(s, leader); }).detach();
    }

    static void run(const std::shared_ptr<Shared>& s, bool leader)
    {
        for (;;) {
            if (leader && !lead(s))
                return;
            if (!standBy(s))
                return;
            leader = true;
        }
    }

    // Waits for the armed socket; true when this thread got it and now leads.
    static bool standBy(const std::shared_ptr<Shared>& s)
    {
        {
            std::lock_guard l(s->m);
            if (s->closing || s->ended)
                return false;
            ++s->standby;
        }
        epoll_event ev{};
        int n;
        do
            n = ::epoll_wait(s->epfd, &ev, 1, -1);
        while (n < 0 && errno == EINTR);
        std::lock_guard l(s->m);
        --s->standby;
        return n == 1 && ev.data.u32 == kSocketEvent && !s->closing && !s->ended;
    }

    // Gives one read result to the sink (or ends the stream); false when this transport is over.
    static bool handle(const std::shared_ptr<Shared>& s, wire::Frame f, wire::ReadStatus status, Deferred* deferred)
    {
        std::unique_lock l(s->m);
        if (s->closing || s->ended)
            return false;
        s->inHandler = true;
        s->handlerThread = std::this_thread::get_id();
        l.unlock();
        const bool ok = status == wire::ReadStatus::Ok;
        if (ok) {
            tDeferred = deferred;
            s->sink(std::move(f));
            tDeferred = nullptr;
        } else if (s->closed) {
            s->closed();
        }
        l.lock();
        s->inHandler = false;
        s->handlerThread = {};
        if (s->closing)
            s->handlerCv.notify_all();
        if (!ok) {
            s->ended = true;
            s->wakeStandbys();
        }
        return ok && !s->closing;
    }

    static bool canLend(const std::shared_ptr<Shared>& s)
    {
        std::lock_guard l(s->m);
        return s->epfd >= 0 && !s->closing && !s->ended && (s->standby > 0 || s->threads < kMaxThreads);
    }

    // Delivers the frames already buffered, then lets a standby thread take the stream.
    static void handOn(const std::shared_ptr<Shared>& s)
    {
        for (;;) {
            wire::Frame f;
            const auto status = s->reader.next(f, false);
            if (status == wire::ReadStatus::Empty)
                break;
            if (!handle(s, std::move(f), status, nullptr))
                return;
        }
        std::lock_guard l(s->m);
        if (s->closing || s->ended)
            return;
        if (s->standby == 0)
            spawn(s, false);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        ev.data.u32 = kSocketEvent;
        if (::epoll_ctl(s->epfd, s->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, s->fd, &ev) == 0) {
            s->registered = true;
        } else {
            // Cannot arm: a new thread takes the lead directly.
            spawn(s, true);
        }
    }

    // Reads and hands out frames until the stream ends (false) or this thread lends itself to a
    // queue, which it has then run (true).
    static bool lead(const std::shared_ptr<Shared>& s)
    {
        for (;;) {
            wire::Frame f;
            const auto status = s->reader.next(f);
            Deferred deferred;
            const bool go = handle(s, std::move(f), status, &deferred);
            if (!deferred.blocks.empty()) {
                auto [queue, block] = std::move(deferred.blocks.back());
                deferred.blocks.pop_back();
                for (auto& [q, b] : deferred.blocks)
                    q.async(std::move(b));
                if (!go || !canLend(s))
                    queue.async(std::move(block));
                else if (queue.asyncOrRunHere(std::move(block), [&s] { handOn(s); }))
                    return true;
            }
            if (!go)
                return false;
        }
    }

    std::shared_ptr<Shared> shared_;
};

struct Settings {
    std::mutex m;
    TransportFactory factory;
    std::optional<TransportKind> kind;
};
Settings& settings()
{
    static platform::oslog::Immortal<Settings> s;
    return *s;
}

}  // namespace

void asyncAfterFrame(const dispatch::Queue& queue, dispatch::Block block)
{
    if (tDeferred)
        tDeferred->blocks.emplace_back(queue, std::move(block));
    else
        queue.async(std::move(block));
}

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

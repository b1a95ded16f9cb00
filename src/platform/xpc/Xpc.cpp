/*
 * Carries calls between processes over local stream sockets, as length-prefixed CBOR records. On
 * the client, enqueue numbers a call and queues it, and one worker thread connects, checks the
 * service's greeting, sends, and reads acknowledgements and replies. On the service, an accepting
 * thread asks the delegate about each client, greets it and gives it a thread that runs its calls
 * in turn. The client keeps a call until it is acknowledged and sends it again after a break, a
 * limited number of times. Interfaces and objects must be set before calls arrive, and callbacks
 * run without the connection's mutex held.
 */
#include "platform/xpc/Xpc.h"

#include "platform/files/Files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files/Files.h"
#include "platform/jsondepth/JsonDepth.h"
#include "platform/notify/Notify.h"

namespace platform::xpc {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "XPCConnection";
// How long a client waits for the service's greeting, which proves who the service is.
constexpr int kGreetingWaitMs = 10000;

// The length goes first, in four bytes with the highest first, and does not count itself: a body
// of 300 bytes starts with 0, 0, 1, 44.
std::vector<uint8_t> encodeFrame(const nlohmann::json& message)
{
    std::vector<uint8_t> body = nlohmann::json::to_cbor(message);
    std::vector<uint8_t> frame(4);
    const auto size = static_cast<uint32_t>(body.size());
    frame[0] = static_cast<uint8_t>(size >> 24);
    frame[1] = static_cast<uint8_t>(size >> 16);
    frame[2] = static_cast<uint8_t>(size >> 8);
    frame[3] = static_cast<uint8_t>(size);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// One frame; none at the end of the stream, on a read error, above the limit, not CBOR or nested
// too deeply to be read safely.
std::optional<nlohmann::json> readFrame(int fd)
{
    uint8_t header[4];
    if (!platform::files::receiveAll(fd, header, sizeof header))
        return std::nullopt;
    const uint32_t size = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
    // Checked before the buffer is made, so that a length from the peer cannot ask for more memory
    // than the limit.
    if (size > kMaxFrame)
        return std::nullopt;
    std::vector<uint8_t> body(size);
    if (!platform::files::receiveAll(fd, body.data(), body.size()))
        return std::nullopt;
    auto value = platform::jsondepth::parseCbor(body);
    if (!value || !value->is_object())
        return std::nullopt;
    return std::move(*value);
}

// A member of a peer's message as the type it must have; a missing or mistyped one reads as
// empty or false, never as an exception.
std::string textOf(const nlohmann::json& message, const char* key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flagOf(const nlohmann::json& message, const char* key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_boolean() && it->get<bool>();
}

std::string executableOf(int32_t pid)
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return ec ? std::string() : exe.string();
}

std::optional<Peer> peerOf(int fd)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return std::nullopt;
    return Peer{cred.uid, cred.pid, executableOf(cred.pid)};
}

void setCloseOnExec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

#ifdef QUIVEN_TEST_HOOKS
struct FolderOwnerHook {
    std::mutex mutex;
    std::function<uint32_t(const std::string&, uint32_t)> owner;
};

FolderOwnerHook& folderOwnerHook()
{
    static FolderOwnerHook* hook = new FolderOwnerHook;  // reached by pool threads through the exit
    return *hook;
}

// The owner of a folder as the checks see it: the file system's, unless a test said otherwise.
uint32_t ownerOf(const fs::path& folder, uint32_t owner)
{
    FolderOwnerHook& hook = folderOwnerHook();
    std::lock_guard lock(hook.mutex);
    return hook.owner ? hook.owner(folder.string(), owner) : owner;
}
#else
// The release package has no test hook: the owner is the file system's.
uint32_t ownerOf(const fs::path&, uint32_t owner) { return owner; }
#endif

// A folder (no link) of this user.
bool isOurFolder(const fs::path& folder, struct stat& st)
{
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ownerOf(folder, st.st_uid) == ::getuid();
}

// The folder of the sockets and the one above it are this user's: another user's folder could
// hold a socket of theirs under a service's name.
bool foldersAreOurs(const fs::path& folder)
{
    struct stat st{};
    return isOurFolder(folder.parent_path(), st) && isOurFolder(folder, st);
}

// The folder of the sockets and the one above it, made private where they are missing; one that
// was there keeps its mode. False when either is someone else's or no folder, or when other users
// may write there without the sticky bit (they could replace a socket).
bool prepareFolder(const fs::path& folder)
{
    if (platform::files::makeMissingFolders(folder) != 0)
        return false;
    for (const fs::path& step : {folder.parent_path(), folder}) {
        struct stat st{};
        if (!isOurFolder(step, st) || platform::files::othersCanReplaceEntries(st.st_mode))
            return false;
    }
    return true;
}

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The path needs its closing null byte too: with the 108 bytes Linux has here, 107 characters
    // still fit.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}


// Waits for one byte that carries the sender's credentials. The socket's own peer record would not
// do, since it names the process that began to listen, and that may be another one when the
// descriptor was handed over. Exactly one byte is read, so the first frame stays in the stream.
std::optional<Peer> receiveGreeting(int fd)
{
    pollfd one{fd, POLLIN, 0};
    if (::poll(&one, 1, kGreetingWaitMs) <= 0)
        return std::nullopt;
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(fd, &message, 0) != 1 || byte != 'Q')
        return std::nullopt;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
            ucred cred{};
            std::memcpy(&cred, CMSG_DATA(header), sizeof cred);
            return Peer{cred.uid, cred.pid, executableOf(cred.pid)};
        }
    }
    return std::nullopt;
}

}  // namespace

// The counterpart of receiveGreeting, sent once the delegate has accepted the client. The kernel
// checks the stated ids against the sending process, so an ordinary process cannot state
// another's.
bool sendGreeting(int fd)
{
    char byte = 'Q';
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_CREDENTIALS;
    header->cmsg_len = CMSG_LEN(sizeof(ucred));
    const ucred cred{::getpid(), ::getuid(), ::getgid()};
    std::memcpy(CMSG_DATA(header), &cred, sizeof cred);
    // Without MSG_NOSIGNAL a client that has already gone would by default end the service with
    // SIGPIPE.
    return ::sendmsg(fd, &message, MSG_NOSIGNAL) == 1;
}

nlohmann::json Error::toJSON() const
{
    return {{"domain", domain}, {"code", code}, {"description", localizedDescription}};
}

Error Error::fromJSON(const nlohmann::json& value)
{
    // Each member is tested for presence first, since indexing a constant JSON object with a
    // missing key is undefined. A record that fails a test still yields an error, so the caller's
    // handler has something to report.
    if (value.is_object() && value.contains("domain") && value["domain"].is_string() && value.contains("code") &&
        value["code"].is_number_integer() && value.contains("description") && value["description"].is_string())
        return Error{value["domain"].get<std::string>(), value["code"].get<int>(),
                     value["description"].get<std::string>()};
    return Error{kDomain, 4097, "The service sent an error record that could not be read."};
}

Error makeError(ErrorCode code)
{
    switch (code) {
    case ErrorCode::connectionInvalid:
        return {kDomain, int(code), "Couldn't communicate with a helper application."};
    case ErrorCode::connectionInterrupted:
        return {kDomain, int(code), "The connection to the helper application was interrupted."};
    case ErrorCode::peerRefused:
        return {kDomain, int(code), "The helper application is not one of this system's programs."};
    case ErrorCode::messageTooLarge:
        return {kDomain, int(code), "The message is too large to send to the helper application."};
    }
    return {kDomain, int(code), ""};
}

#ifdef QUIVEN_TEST_HOOKS
void setFolderOwnerForTests(std::function<uint32_t(const std::string& folder, uint32_t owner)> owner)
{
    FolderOwnerHook& hook = folderOwnerHook();
    std::lock_guard lock(hook.mutex);
    hook.owner = std::move(owner);
}
#endif

std::string socketFolder() { return (platform::files::runtimeFolder() / "xpc").string(); }

std::optional<std::string> socketPath(const std::string& serviceName)
{
    // The name must be a single entry of the socket folder; a slash or a dot entry would lead
    // elsewhere.
    if (serviceName.empty() || serviceName.find('/') != std::string::npos || serviceName == "." || serviceName == "..")
        return std::nullopt;
    std::string path = socketFolder() + "/" + serviceName;
    // The same bound as in fillAddress, which is why machService does not test that function's
    // result.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return std::nullopt;
    return path;
}

bool isTrusted(const Peer& peer) { return platform::notify::isTrustedSender(peer.uid, peer.executable); }

Interface& Interface::add(const std::string& selector, bool takesReplyBlock)
{
    selectors_[selector] = takesReplyBlock;
    return *this;
}

bool Interface::takesReplyBlock(const std::string& selector) const
{
    const auto it = selectors_.find(selector);
    return it != selectors_.end() && it->second;
}

ExportedObject& ExportedObject::on(const std::string& selector, Method method)
{
    methods_[selector] = std::move(method);
    return *this;
}

const ExportedObject::Method* ExportedObject::method(const std::string& selector) const
{
    const auto it = methods_.find(selector);
    return it == methods_.end() ? nullptr : &it->second;
}

void Proxy::send(const std::string& selector, nlohmann::json arguments, ReplyBlock reply) const
{
    connection_->enqueue(selector, std::move(arguments), std::move(reply), handler_);
}

// ---- client side --------------------------------------------------------------------------

struct Connection::Impl {
    // A call from enqueue until its acknowledgement. The frame stays encoded, so a resend carries
    // the same id and bytes; attempts counts failed connects and broken connections together.
    struct Pending {
        uint64_t id = 0;
        std::vector<uint8_t> frame;
        ReplyBlock reply;
        Proxy::ErrorHandler handler;
        int attempts = 0;
    };

    Options options;
    Interface remote;
    // Service side only.
    Interface exported;
    ExportedObject object;

    // Guards the queues, the flags and the remote interface. The worker lets go of it for
    // connecting, sending, polling and callbacks.
    std::mutex mutex;
    // Wakes a worker that waits without a connection; one that sits in poll is woken through the
    // pipe.
    std::condition_variable changed;
    std::deque<Pending> unsent;
    // Ordered by id, which is the order of sending; disconnect depends on that.
    std::map<uint64_t, Pending> inFlight;  // sent, not yet acknowledged
    std::map<uint64_t, ReplyBlock> replies;  // acknowledged, the reply still to come
    // Starts at 1, because the worker reads a missing or mistyped id as 0, which then matches no
    // call.
    uint64_t nextID = 1;
    std::atomic<uint64_t> acknowledged{0};
    bool resumed = false;
    bool stopping = false;
    int wake[2] = {-1, -1};
    std::thread worker;
};

std::shared_ptr<Connection> Connection::toMachService(const std::string& serviceName)
{
    return toMachService(serviceName, Options{});
}

std::shared_ptr<Connection> Connection::toMachService(const std::string& serviceName, Options options)
{
    return std::shared_ptr<Connection>(new Connection(serviceName, options));
}

Connection::Connection(std::string serviceName, Options options)
    : serviceName_(std::move(serviceName)), impl_(std::make_unique<Impl>())
{
    impl_->options = options;
}

Connection::~Connection() { invalidate(); }

uint64_t Connection::acknowledged() const { return impl_->acknowledged.load(); }

void Connection::setRemoteObjectInterface(Interface interface)
{
    std::lock_guard lock(impl_->mutex);
    impl_->remote = std::move(interface);
}

// Set without the mutex, so both belong before the serving thread starts; the delegate can do this
// while it decides on the connection.
void Connection::setExportedInterface(Interface interface) { impl_->exported = std::move(interface); }
void Connection::setExportedObject(ExportedObject object) { impl_->object = std::move(object); }

Proxy Connection::remoteObjectProxy(Proxy::ErrorHandler errorHandler)
{
    return Proxy(shared_from_this(), std::move(errorHandler));
}

namespace {

// Hands failed messages to their handlers outside the lock.
void fail(std::vector<std::pair<Proxy::ErrorHandler, Error>>& failures)
{
    for (auto& [handler, error] : failures) {
        if (handler)
            handler(error);
    }
    // The worker uses one vector throughout, so a handler left in it would be called again.
    failures.clear();
}

int connectTo(const std::string& name, Error& error)
{
    sockaddr_un address{};
    const auto path = socketPath(name);
    // Holds for each failure below except a peer that greets but is not accepted, which gets
    // peerRefused.
    error = makeError(ErrorCode::connectionInvalid);
    if (!path || !fillAddress(*path, address) || !foldersAreOurs(socketFolder()))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Turned on before connecting, since the service may greet at once and credentials are
    // delivered only to a socket that asked for them.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const auto server = receiveGreeting(fd);
    if (!server) {
        ::close(fd);
        return -1;
    }
    if (!isTrusted(*server)) {
        error = makeError(ErrorCode::peerRefused);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Starts the single worker; a second call, or one after invalidate, does nothing. Calls enqueued
// earlier wait in the queue until then. The worker connects only when there is something to send,
// so after a break it stays unconnected until a call is waiting again.
void Connection::resume()
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->resumed || impl_->stopping)
        return;
    impl_->resumed = true;
    // Without the pipe the worker falls back to polling every 50 ms.
    if (::pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        impl_->wake[0] = impl_->wake[1] = -1;
    Impl* impl = impl_.get();
    const std::string name = serviceName_;
    impl_->worker = std::thread([impl, name] {
        int fd = -1;
        std::vector<std::pair<Proxy::ErrorHandler, Error>> failures;
        auto disconnect = [&](std::unique_lock<std::mutex>& lock) {
            ::close(fd);
            fd = -1;
            // These calls were acknowledged and are not sent again, and their answers were bound
            // to the connection that is gone.
            impl->replies.clear();
            // What was sent but not acknowledged goes first again, in its order, while its resends last.
            for (auto it = impl->inFlight.rbegin(); it != impl->inFlight.rend(); ++it) {
                Impl::Pending pending = std::move(it->second);
                // With maxResends 2, two breaks put the call back and the third fails it. Walking
                // backwards and pushing to the front turns 4 and 5 in flight with 6 waiting into
                // 4, 5, 6.
                if (++pending.attempts > impl->options.maxResends)
                    failures.emplace_back(std::move(pending.handler), makeError(ErrorCode::connectionInterrupted));
                else
                    impl->unsent.push_front(std::move(pending));
            }
            impl->inFlight.clear();
            lock.unlock();
            fail(failures);
            lock.lock();
        };
        std::unique_lock lock(impl->mutex);
        while (!impl->stopping) {
            if (fd < 0) {
                impl->changed.wait(lock, [&] { return impl->stopping || !impl->unsent.empty(); });
                if (impl->stopping)
                    break;
                // Connecting can take as long as the wait for the greeting, and enqueue must not
                // block for that time.
                lock.unlock();
                Error error;
                const int opened = connectTo(name, error);
                lock.lock();
                if (opened < 0) {
                    // Each waiting call is charged for the failed connect, also one queued while
                    // it was under way. The pause grows with the least tried call that is left:
                    // with maxResends 2 a lone call waits 100 ms, then 200 ms, and fails at the
                    // third attempt.
                    int lowest = impl->options.maxResends + 1;
                    for (auto it = impl->unsent.begin(); it != impl->unsent.end();) {
                        if (++it->attempts > impl->options.maxResends) {
                            failures.emplace_back(std::move(it->handler), error);
                            it = impl->unsent.erase(it);
                        } else {
                            lowest = std::min(lowest, it->attempts);
                            ++it;
                        }
                    }
                    lock.unlock();
                    fail(failures);
                    lock.lock();
                    // Only stopping cuts the pause short; a newly queued call waits it out.
                    if (!impl->unsent.empty())
                        impl->changed.wait_for(lock, std::chrono::milliseconds(100 * lowest),
                                               [&] { return impl->stopping; });
                    continue;
                }
                fd = opened;
            }
            bool broken = false;
            // A limit of 0 is read as 1, since nothing would ever be sent otherwise.
            while (!impl->unsent.empty() && impl->inFlight.size() < std::max<size_t>(impl->options.maxInFlight, 1) &&
                   !broken) {
                // While the frame is being sent, the call is in neither collection. It is filed as
                // in flight even after a failed send, so that disconnect finds it. No
                // acknowledgement can be missed meanwhile, because this same thread reads them
                // later.
                Impl::Pending pending = std::move(impl->unsent.front());
                impl->unsent.pop_front();
                lock.unlock();
                broken = !platform::files::sendAll(fd, pending.frame.data(), pending.frame.size());
                lock.lock();
                impl->inFlight.emplace(pending.id, std::move(pending));
            }
            if (broken) {
                disconnect(lock);
                continue;
            }
            lock.unlock();
            pollfd fds[2] = {{fd, POLLIN, 0}, {impl->wake[0], POLLIN, 0}};
            const int ready = ::poll(fds, impl->wake[0] >= 0 ? 2 : 1, impl->wake[0] >= 0 ? -1 : 50);
            if (ready > 0 && impl->wake[0] >= 0 && (fds[1].revents & POLLIN)) {
                char drain[64];
                while (::read(impl->wake[0], drain, sizeof drain) > 0) {
                }
            }
            std::optional<nlohmann::json> message;
            // A hang-up also goes through readFrame, so frames the service wrote before it closed
            // are still handled, one per round.
            if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                message = readFrame(fd);
                broken = !message;
            }
            lock.lock();
            if (broken) {
                disconnect(lock);
                continue;
            }
            if (!message)
                continue;
            const nlohmann::json& m = *message;
            const std::string kind = textOf(m, "t");
            const uint64_t id = m.contains("id") && m["id"].is_number_unsigned() ? m["id"].get<uint64_t>() : 0;
            if (kind == "ack") {
                auto it = impl->inFlight.find(id);
                if (it != impl->inFlight.end()) {
                    // The block moves on to wait for a later reply, unless the service has said
                    // that the reply was already given.
                    if (it->second.reply && !flagOf(m, "replied"))
                        impl->replies.emplace(id, std::move(it->second.reply));
                    auto handler = std::move(it->second.handler);
                    impl->inFlight.erase(it);
                    ++impl->acknowledged;
                    if (m.contains("error")) {
                        failures.emplace_back(std::move(handler), Error::fromJSON(m["error"]));
                        lock.unlock();
                        fail(failures);
                        lock.lock();
                    }
                }
            } else if (kind == "reply") {
                ReplyBlock reply;
                // A method may reply while it runs, and that reply comes before the
                // acknowledgement. The block is then taken from the call in flight, whose entry
                // stays until the acknowledgement arrives.
                if (auto it = impl->inFlight.find(id); it != impl->inFlight.end())
                    reply = std::move(it->second.reply);
                else if (auto r = impl->replies.find(id); r != impl->replies.end()) {
                    reply = std::move(r->second);
                    impl->replies.erase(r);
                }
                const nlohmann::json arguments = m.contains("args") ? m["args"] : nlohmann::json::array();
                if (reply) {
                    // The block may send on this connection, and enqueue takes the same mutex.
                    lock.unlock();
                    reply(arguments);
                    lock.lock();
                }
            }
        }
        if (fd >= 0)
            ::close(fd);
    });
}

// Queues a call for the worker. A refusal reaches the handler on the caller's thread before this
// returns; later failures reach it on the worker's thread or from invalidate.
void Connection::enqueue(const std::string& selector, nlohmann::json arguments, ReplyBlock reply,
                         Proxy::ErrorHandler handler)
{
    std::unique_lock lock(impl_->mutex);
    std::optional<Error> refused;
    if (impl_->stopping)
        refused = makeError(ErrorCode::connectionInvalid);
    else if (!impl_->remote.has(selector))
        refused = Error{kDomain, 4097, "The selector " + selector + " is not in the remote object's interface."};
    Impl::Pending pending;
    if (!refused) {
        // Id and place in the queue are given under one lock, so the queue is in the order of the
        // ids.
        pending.id = impl_->nextID++;
        // The interface and the caller must both want a reply; a block given for a selector
        // without one is dropped.
        const bool withReply = impl_->remote.takesReplyBlock(selector) && reply;
        pending.frame = encodeFrame(
            {{"t", "call"}, {"id", pending.id}, {"sel", selector}, {"args", std::move(arguments)}, {"reply", withReply}});
        // Refused here because readFrame on the other side would treat such a length as the end of
        // the stream. The four length bytes are not counted.
        if (pending.frame.size() - 4 > kMaxFrame)
            refused = makeError(ErrorCode::messageTooLarge);
        if (withReply)
            pending.reply = std::move(reply);
    }
    if (refused) {
        lock.unlock();
        if (handler)
            handler(*refused);
        return;
    }
    pending.handler = std::move(handler);
    impl_->unsent.push_back(std::move(pending));
    lock.unlock();
    impl_->changed.notify_all();
    if (impl_->wake[1] >= 0) {
        const char byte = 1;
        // The pipe does not block: when it is full this write fails, but the unread bytes wake the
        // worker anyway.
        [[maybe_unused]] const auto n = ::write(impl_->wake[1], &byte, 1);
    }
}

// Ends the connection for good: the worker is told to stop, then the calls still queued or in
// flight fail with connectionInvalid. Reply blocks still waiting are dropped without being called,
// and a repeated call returns at once.
void Connection::invalidate()
{
    std::vector<std::pair<Proxy::ErrorHandler, Error>> failures;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping)
            return;
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    if (impl_->wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(impl_->wake[1], &byte, 1);
    }
    // A callback may invalidate from the worker itself, and a thread cannot join itself.
    if (impl_->worker.joinable() && impl_->worker.get_id() != std::this_thread::get_id())
        impl_->worker.join();
    else if (impl_->worker.joinable())
        impl_->worker.detach();
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& pending : impl_->unsent)
            failures.emplace_back(std::move(pending.handler), makeError(ErrorCode::connectionInvalid));
        for (auto& [id, pending] : impl_->inFlight)
            failures.emplace_back(std::move(pending.handler), makeError(ErrorCode::connectionInvalid));
        impl_->unsent.clear();
        impl_->inFlight.clear();
        impl_->replies.clear();
    }
    for (int& fd : impl_->wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    fail(failures);
}

// ---- service side -------------------------------------------------------------------------

struct Listener::Served {
    int fd = -1;
    std::shared_ptr<Connection> connection;
    // Lets one frame out at a time: acknowledgements come from the serving thread, replies from
    // whichever thread calls the block.
    std::mutex writing;
    // Cleared before the descriptor is closed, so a late reply is not written to a number that has
    // been used again.
    bool open = true;

    bool write(const nlohmann::json& message)
    {
        const std::vector<uint8_t> frame = encodeFrame(message);
        std::lock_guard lock(writing);
        return open && platform::files::sendAll(fd, frame.data(), frame.size());
    }
};

struct ListenerThreads {
    std::thread acceptor;
    std::list<std::pair<std::shared_ptr<Listener::Served>, std::thread>> served;
};

// Takes over a listening socket from the service manager when the environment offers one, else
// makes its own in the socket folder. Nothing is accepted until resume. On failure the result is
// null, and the reason goes to the failure text when the caller gave one.
std::unique_ptr<Listener> Listener::machService(const std::string& serviceName, std::string* failure)
{
    auto fail = [&](std::string text) -> std::unique_ptr<Listener> {
        if (failure)
            *failure = std::move(text);
        return nullptr;
    };
    const char* listenPID = std::getenv("LISTEN_PID");
    const char* listenFDs = std::getenv("LISTEN_FDS");
    // The variables are inherited by child processes, so they count only when the pid is this one.
    // Descriptor 3 is the first one handed over by that convention; further ones are ignored.
    if (listenPID && listenFDs && std::atol(listenPID) == ::getpid() && std::atoi(listenFDs) >= 1) {
        ::unsetenv("LISTEN_PID");
        ::unsetenv("LISTEN_FDS");
        ::unsetenv("LISTEN_FDNAMES");
        struct stat st{};
        if (::fstat(3, &st) != 0 || !S_ISSOCK(st.st_mode))
            return fail("the descriptor handed over is no socket");
        setCloseOnExec(3);
        // The empty path keeps invalidate from removing a socket file that this listener did not
        // make.
        return std::unique_ptr<Listener>(new Listener(3, {}, true));
    }
    const auto path = socketPath(serviceName);
    if (!path) {
        if (auto tooLong = platform::files::socketPathTooLong(socketFolder() + "/" + serviceName);
            tooLong && serviceName.find('/') == std::string::npos && serviceName != "." && serviceName != "..")
            return fail(*tooLong);
        return fail("no socket can be named after \"" + serviceName + "\"");
    }
    if (!prepareFolder(socketFolder()))
        return fail("the folder " + socketFolder() + " is not ours alone");
    sockaddr_un address{};
    fillAddress(*path, address);
    // A socket left by an ended listener goes; one that still answers belongs to a running one.
    if (const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); probe >= 0) {
        const bool alive = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (alive)
            return fail("another listener serves " + *path);
        ::unlink(path->c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    // The socket file appears with mode 0777 less the mask, which is 0600, so it is narrow from
    // the start. The mask belongs to the whole process and is put back at once.
    const mode_t mask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(mask);
    if (bound != 0 || ::chmod(path->c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
        // Read before close, which may change errno.
        const std::string text = std::string("bind: ") + std::strerror(errno);
        ::close(fd);
        return fail(text);
    }
    return std::unique_ptr<Listener>(new Listener(fd, *path, false));
}

Listener::Listener(int fd, std::string path, bool handedOver)
    : fd_(fd), path_(std::move(path)), handedOver_(handedOver), threads_(std::make_unique<ListenerThreads>())
{
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
}

// The accepting thread uses this object and the pipe, so it must have ended before either goes.
Listener::~Listener()
{
    invalidate();
    for (int fd : wake_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void Listener::setDelegate(std::shared_ptr<ListenerDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void Listener::resume()
{
    std::lock_guard lock(mutex_);
    if (threads_->acceptor.joinable() || fd_ < 0)
        return;
    threads_->acceptor = std::thread([this] { acceptLoop(); });
}

void Listener::acceptLoop()
{
    for (;;) {
        const int client = platform::files::acceptUntilStopped(fd_, wake_[0]);
        if (client < 0)
            return;
        const auto peer = peerOf(client);
        std::shared_ptr<ListenerDelegate> delegate;
        {
            std::lock_guard lock(mutex_);
            delegate = delegate_;
        }
        auto connection = std::shared_ptr<Connection>(new Connection({}, Connection::Options{}));
        if (peer)
            connection->peer_ = *peer;
        // The greeting goes out last, so a client that is turned away sees the stream end without
        // one and reports connectionInvalid. Without a delegate each client is turned away.
        if (!peer || !delegate || !delegate->shouldAcceptNewConnection(*this, *connection) || !sendGreeting(client)) {
            ::close(client);
            continue;
        }
        auto served = std::make_shared<Served>();
        served->fd = client;
        served->connection = connection;
        std::lock_guard lock(mutex_);
        threads_->served.emplace_back(served, std::thread([served] {
            Connection::Impl& impl = *served->connection->impl_;
            // Calls of one client run one after another here, in the order they arrive; a slow
            // method delays the later calls of its own client.
            while (auto message = readFrame(served->fd)) {
                const nlohmann::json& m = *message;
                // A frame that is no call with an id cannot be acknowledged, so it ends the
                // connection.
                if (textOf(m, "t") != "call" || !m.contains("id") || !m["id"].is_number_unsigned())
                    break;
                const uint64_t id = m["id"].get<uint64_t>();
                const std::string selector = textOf(m, "sel");
                // The selector must be both in the interface and on the object; otherwise the
                // client gets an error and the connection goes on.
                const ExportedObject::Method* method = impl.exported.has(selector) ? impl.object.method(selector) : nullptr;
                if (!method) {
                    served->write({{"t", "ack"}, {"id", id},
                                   {"error", Error{kDomain, 4097, "The service does not answer " + selector + "."}.toJSON()}});
                    continue;
                }
                auto replied = std::make_shared<std::atomic<bool>>(false);
                ReplyBlock reply;
                // The block stays empty when the client wants no reply or the interface gives
                // none, so a method must test it before calling.
                if (flagOf(m, "reply") && impl.exported.takesReplyBlock(selector)) {
                    // A kept block does not hold the connection; once that is gone, calling it
                    // sends nothing.
                    std::weak_ptr<Served> weak = served;
                    reply = [weak, id, replied](const nlohmann::json& arguments) {
                        if (replied->exchange(true))
                            return;
                        if (auto alive = weak.lock())
                            alive->write({{"t", "reply"}, {"id", id}, {"args", arguments}});
                    };
                }
                const nlohmann::json arguments = m.contains("args") ? m["args"] : nlohmann::json::array();
                (*method)(arguments, reply);
                // Sent after the method has returned: if the connection breaks earlier, the client
                // sends the call again, and the method can run twice.
                served->write({{"t", "ack"}, {"id", id}, {"replied", replied->load()}});
            }
            // The descriptor is only shut down here; it is closed after this thread has been
            // joined.
            std::lock_guard lock(served->writing);
            served->open = false;
            ::shutdown(served->fd, SHUT_RDWR);
        }));
        // Threads of connections that ended are collected here, as new ones come.
        for (auto it = threads_->served.begin(); it != threads_->served.end();) {
            bool ended;
            {
                std::lock_guard writing(it->first->writing);
                ended = !it->first->open;
            }
            if (ended && it->second.joinable()) {
                it->second.join();
                ::close(it->first->fd);
                it = threads_->served.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// Ends the listener in an order that matters: the accepting thread is joined without the mutex,
// since it takes the mutex for each client, and after that no new entry can join the list.
void Listener::invalidate()
{
    {
        std::lock_guard lock(mutex_);
        if (fd_ < 0)
            return;
    }
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
    }
    if (threads_->acceptor.joinable())
        threads_->acceptor.join();
    std::lock_guard lock(mutex_);
    // The shutdown makes a waiting readFrame return, so the join ends; a method still running is
    // waited for.
    for (auto& [served, thread] : threads_->served) {
        ::shutdown(served->fd, SHUT_RDWR);
        if (thread.joinable())
            thread.join();
        ::close(served->fd);
    }
    threads_->served.clear();
    ::close(fd_);
    // Marks the listener as ended for resume and for a repeated invalidate.
    fd_ = -1;
    if (!path_.empty())
        ::unlink(path_.c_str());
}

}  // namespace platform::xpc

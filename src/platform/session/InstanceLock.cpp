/*
 * Keeps one instance per identifier with an exclusive flock on a file in a private folder, and
 * carries lines from later instances to the holder over a Unix socket beside it. acquire makes the
 * folder, takes the lock and hands the descriptor to a State; listen then binds the socket and
 * starts a thread that a pipe can stop. Holding the lock is what gives the right to unlink and
 * bind the socket's name, and sendToRunning asks isHeld whether waiting still makes sense.
 */
#include "platform/session/InstanceLock.h"

#include "platform/files/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform::session {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int error) { return std::strerror(error); }

// Makes the folder (0700) when missing; a folder there must be this user's and closed to others,
// or another user could stand in for the running instance.
std::optional<std::string> privateFolder(const fs::path& folder)
{
    // A folder that already exists is no failure yet; the checks below decide whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return folder.string() + ": " + errnoText(errno);
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test wherever it points.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return folder.string() + ": " + errnoText(errno);
    if (!S_ISDIR(st.st_mode))
        return folder.string() + ": not a folder";
    // 077 covers the group and other bits: 0700 passes, while 0750 leaves 050 and is refused.
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return folder.string() + ": open to other users";
    return std::nullopt;
}

// The folder made, each level as private as the last; the reason when it cannot be.
std::optional<std::string> makeInstanceFolder()
{
    const fs::path folder = instanceFolder();
    std::error_code ec;
    // Makes only what lies above the last two levels, which privateFolder makes and checks itself,
    // outer one first. The error is dropped because the mkdir that follows fails in turn and gives
    // the reason.
    fs::create_directories(folder.parent_path().parent_path(), ec);
    if (auto failed = privateFolder(folder.parent_path()))
        return failed;
    return privateFolder(folder);
}

fs::path lockPath(const std::string& identifier) { return fs::path(instanceFolder()) / (identifier + ".lock"); }
fs::path socketPath(const std::string& identifier) { return fs::path(instanceFolder()) / (identifier + ".sock"); }

// The identifier becomes part of a file name, and a slash in it would lead to another folder.
bool plainIdentifier(const std::string& identifier)
{
    return !identifier.empty() && identifier != "." && identifier != ".." && identifier.find('/') == std::string::npos;
}

std::optional<sockaddr_un> socketAddress(const fs::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its closing zero: in the 108 bytes Linux gives sun_path, 107
    // characters fit and 108 are refused.
    if (path.string().size() >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
    return address;
}

}  // namespace

std::string instanceFolder() { return (files::runtimeFolder() / "instance").string(); }

std::optional<std::string> instanceIdentifier(const std::string& executable)
{
    static const std::map<std::string, std::string> programs = {
        {"quiven-utility", "com.quiven.app.quivenApp"},
        {"quiven-status", "com.quiven.app.login"},
        {"vorcast-service", "com.quiven.VorcastService"},
    };
    const auto it = programs.find(fs::path(executable).filename().string());
    if (it == programs.end())
        return std::nullopt;
    return it->second;
}

// Owns the descriptors and the thread, with -1 for a descriptor that is not open. A moved-from
// InstanceLock has no State, so listen and stopListening must not be called on it.
struct InstanceLock::State {
    std::string identifier;
    int lockFd = -1;
    int listenFd = -1;
    int stopFds[2] = {-1, -1};
    std::thread listener;

    void stopListening()
    {
        // The thread is woken and joined before anything is closed, since it still uses the
        // descriptors and a closed number could be reused for another file. This must not run from
        // onMessage: a thread cannot join itself.
        if (listener.joinable()) {
            const char c = 0;
            [[maybe_unused]] const auto n = ::write(stopFds[1], &c, 1);
            listener.join();
        }
        // Each is checked because a listen that failed halfway has opened only some; the reset to
        // -1 lets a second call do nothing.
        for (int* fd : {&listenFd, &stopFds[0], &stopFds[1]})
            if (*fd >= 0)
                ::close(*fd), *fd = -1;
    }

    ~State()
    {
        stopListening();
        if (lockFd >= 0) {
            // The socket goes first, while the lock still says that the name is ours.
            ::unlink(socketPath(identifier).c_str());
            ::close(lockFd);
        }
    }
};

InstanceLock::InstanceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
// Assigning over an InstanceLock destroys its old State, which releases the lock that one held.
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

std::expected<InstanceLock, InstanceLock::Error> InstanceLock::acquire(const std::string& identifier)
{
    if (!plainIdentifier(identifier))
        return std::unexpected(Error{Failure::unavailable, "no lock can be named \"" + identifier + "\""});
    if (auto failed = makeInstanceFolder())
        return std::unexpected(Error{Failure::unavailable, *failed});
    const fs::path path = lockPath(identifier);
    // The lock file is left in place on release: were it unlinked, one process could hold the old
    // file while another locked a new one of the same name.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(Error{Failure::unavailable, path.string() + ": " + errnoText(errno)});
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, as close may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return std::unexpected(Error{Failure::heldByAnother, path.string() + ": held by another instance"});
        return std::unexpected(Error{Failure::unavailable, path.string() + ": " + errnoText(error)});
    }
    auto state = std::make_unique<State>();
    state->identifier = identifier;
    state->lockFd = fd;
    return InstanceLock(std::move(state));
}

bool InstanceLock::isHeld(const std::string& identifier)
{
    if (!plainIdentifier(identifier))
        return false;
    const fs::path path = lockPath(identifier);
    // Without O_CREAT, asking leaves no file behind, and a missing file means that nobody holds
    // the lock. An flock belongs to the open file, so the holder's own process is told true as
    // well.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // A shared lock is refused only while an instance holds the exclusive one.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool InstanceLock::listen(std::function<void(const std::string&)> onMessage, std::string* failure)
{
    auto fail = [failure](std::string reason) {
        if (failure)
            *failure = std::move(reason);
        return false;
    };
    State& s = *state_;
    s.stopListening();
    const fs::path path = socketPath(s.identifier);
    const auto address = socketAddress(path);
    if (!address)
        return fail(path.string() + ": the path is too long for a socket");
    // A socket left by an instance that ended without removing it: the name is ours, we hold the lock.
    ::unlink(path.c_str());
    s.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listenFd < 0)
        return fail(errnoText(errno));
    if (::bind(s.listenFd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(s.listenFd, 8) != 0 || ::pipe2(s.stopFds, O_CLOEXEC) != 0) {
        // The reason is built before stopListening, whose calls may change errno.
        const std::string reason = path.string() + ": " + errnoText(errno);
        s.stopListening();
        return fail(reason);
    }
    // The thread gets its own copies of the descriptors and the callback and touches no State
    // field, so it needs no mutex.
    s.listener = std::thread([listenFd = s.listenFd, stopFd = s.stopFds[0], onMessage = std::move(onMessage)] {
        for (;;) {
            const int peer = platform::files::acceptUntilStopped(listenFd, stopFd);
            if (peer < 0)
                return;
            // Only this user's own programs are heard; a line is short, and a peer that sends
            // nothing for a second is let go, so that none holds the listener.
            ucred credentials{};
            socklen_t length = sizeof credentials;
            std::string line;
            if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::getuid()) {
                char buffer[256];
                for (;;) {
                    pollfd in{peer, POLLIN, 0};
                    if (::poll(&in, 1, 1000) != 1)
                        break;
                    const auto n = ::read(peer, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    // A line may arrive in pieces. The length is tested after appending, so up to
                    // 1024 + 256 = 1280 bytes can be gathered.
                    line.append(buffer, static_cast<size_t>(n));
                    if (line.find('\n') != std::string::npos || line.size() > 1024)
                        break;
                }
            }
            ::close(peer);
            // Text after the first newline is dropped, and so is a line that never got one. The
            // next peer waits until onMessage returns.
            if (const auto end = line.find('\n'); end != std::string::npos && onMessage)
                onMessage(line.substr(0, end));
        }
    });
    return true;
}

void InstanceLock::stopListening() { state_->stopListening(); }

bool InstanceLock::sendToRunning(const std::string& identifier, const std::string& message, int timeoutMilliseconds)
{
    // The newline ends a message on the socket, so one inside it would cut it short.
    if (!plainIdentifier(identifier) || message.find('\n') != std::string::npos)
        return false;
    const auto address = socketAddress(socketPath(identifier));
    if (!address)
        return false;
    const std::string line = message + "\n";
    const int pauseMilliseconds = 50;
    // The first attempt comes before any pause, so a timeout of 0 still tries once; 5000 allows
    // 101 attempts. Only the pauses are counted.
    for (int waited = 0;; waited += pauseMilliseconds) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
            // MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE. True means that the
            // system took the whole line, not that onMessage has run.
            const bool sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
            ::close(fd);
            return sent;
        }
        ::close(fd);
        // No instance holds the lock any longer: nobody is there to listen.
        if (waited >= timeoutMilliseconds || !isHeld(identifier))
            return false;
        ::poll(nullptr, 0, pauseMilliseconds);
    }
}

}  // namespace platform::session

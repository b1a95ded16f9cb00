// Main ports: the default link to the driver (opened on first use) and the links of other hosts,
// and the host id and name a client declares.
#include "platform/iokit/DriverLink.h"
#include "platform/iokit/HandleTable.h"
#include "platform/iokit/IOKit.h"
#include "platform/iokit/LinkEvents.h"
#include "platform/iokit/NotificationPort.h"
#include "platform/iokit/Transport.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::iokit {

using nlohmann::json;

namespace {

void linkClosed(DriverLink* raw)
{
    std::shared_ptr<DriverLink> gone;
    HandleTable& s = handles();
    std::lock_guard l(s.m);
    for (const auto& [h, o] : s.objects)
        if (o.link.get() == raw) {
            gone = o.link;
            break;
        }
    if (s.defaultLink.get() == raw)
        gone = s.defaultLink;
    if (!gone)
        return;
    withdrawLinkLocked(gone);
    if (s.defaultLink == gone && anyPortFollowsDefaultLocked())
        watchForDriverLocked();
    // The link goes with `gone`, after the lock: its reading thread, this one, holds it meanwhile.
}

std::shared_ptr<DriverLink> openLink(const std::string& hostid, const std::string& hostname,
                                     std::string* error = nullptr)
{
    auto box = std::make_shared<std::atomic<DriverLink*>>(nullptr);
    auto link = DriverLink::open(
        hostid, hostname,
        [box](const json& ev) {
            DriverLink* l = box->load();
            if (!l)
                return;
            if (ev.value("kind", "") == "link.closed")
                linkClosed(l);
            else
                onLinkEvent(l, ev);
        },
        error);
    if (link)
        box->store(link.get());
    return link;
}

struct Watch {
    bool running = false;
};
Watch& watch()
{
    static Watch* w = new Watch();  // the watching thread may outlive static destruction
    return *w;
}

// Whether the watch is still wanted; ends it (under the handle lock) when not.
bool stillWaiting()
{
    HandleTable& s = handles();
    std::lock_guard l(s.m);
    if ((s.defaultLink && s.defaultLink->isUp()) || !anyPortFollowsDefaultLocked()) {
        watch().running = false;
        return false;
    }
    return true;
}

// A connection for the ports that wait; false when the driver cannot be reached yet.
bool connectWaitingPorts()
{
    std::string error;
    auto link = openLink(defaultHostId(), defaultHostName(), &error);
    if (!link || !link->isUp())
        return false;
    HandleTable& s = handles();
    std::lock_guard l(s.m);
    if (!s.defaultLink || !s.defaultLink->isUp())
        adoptDefaultLinkLocked(link);
    return true;
}

// The nearest folder at or above `path` that exists.
std::string existingFolder(std::string path)
{
    struct stat st{};
    while (!path.empty() && path != "/" && (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        const auto slash = path.find_last_of('/');
        path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    return path.empty() ? std::string("/") : path;
}

// The watching thread: an inotify watch on the socket's folder (or the nearest folder above it
// while that is missing) wakes it only when something there changes; it then tries the socket.
// The daemon binds its socket before it listens, so a socket that just appeared may refuse for
// a moment: only then it tries again, briefly.
void watchLoop()
{
    const std::string socketPath = wire::defaultSocketPath();
    const auto slash = socketPath.find_last_of('/');
    const std::string folder = slash == std::string::npos || slash == 0 ? std::string("/") : socketPath.substr(0, slash);
    const std::string socketName = slash == std::string::npos ? socketPath : socketPath.substr(slash + 1);
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0) {
        std::lock_guard l(handles().m);
        watch().running = false;
        return;
    }
    bool justAppeared = false;
    while (stillWaiting()) {
        const std::string watched = existingFolder(folder);
        const int wd = ::inotify_add_watch(fd, watched.c_str(),
                                           IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        // Tried after the watch is set, so that a socket made in between is not missed.
        struct stat st{};
        if (watched == folder && ::stat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            bool connected = connectWaitingPorts();
            for (int i = 0; !connected && justAppeared && i < 50; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                connected = connectWaitingPorts();
            }
            if (connected) {
                if (wd >= 0)
                    ::inotify_rm_watch(fd, wd);
                continue;
            }
        }
        justAppeared = false;
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        do
            n = ::read(fd, buf, sizeof buf);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            if (ev->len > 0 && socketName == ev->name)
                justAppeared = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
        if (wd >= 0)
            ::inotify_rm_watch(fd, wd);
    }
    ::close(fd);
    std::lock_guard l(handles().m);
    watch().running = false;
}

std::string readFirstLine(const char* path)
{
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line;
}

}  // namespace

std::shared_ptr<DriverLink> linkForMainPort(mach_port_t mainPort)
{
    HandleTable& s = handles();
    if (mainPort != kIOMainPortDefault) {
        std::lock_guard l(s.m);
        Object* o = findLocked(s, mainPort, Kind::MainPort);
        return o ? o->link : nullptr;
    }
    {
        std::lock_guard l(s.m);
        if (s.defaultLink && s.defaultLink->isUp())
            return s.defaultLink;
    }
    auto link = openLink(defaultHostId(), defaultHostName());
    std::lock_guard l(s.m);
    if (link && link->isUp() && (!s.defaultLink || !s.defaultLink->isUp()))
        adoptDefaultLinkLocked(link);
    return s.defaultLink && s.defaultLink->isUp() ? s.defaultLink : nullptr;
}

void watchForDriverLocked()
{
    // Only the daemon's socket can appear; an in-process driver is there or not.
    if (watch().running || transportKind() != TransportKind::Socket)
        return;
    watch().running = true;
    std::thread(watchLoop).detach();
}

std::string defaultHostId()
{
    if (const char* e = std::getenv("QUIVEN_HOST_ID"); e && *e)
        return e;
    std::string id = readFirstLine("/etc/machine-id");
    if (id.size() < 32)
        return "00000000-0000-0000-0000-000000000001";
    std::string out;
    for (size_t i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out += '-';
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(id[i])));
    }
    return out;
}

std::string defaultHostName()
{
    if (const char* e = std::getenv("QUIVEN_HOST_NAME"); e && *e)
        return e;
    char buf[256] = {};
    if (::gethostname(buf, sizeof(buf) - 1) != 0 || !buf[0])
        return "localhost";
    return buf;
}

mach_port_t IOMainPortForHost(const std::string& hostid, const std::string& hostname)
{
    auto link = openLink(hostid, hostname);
    if (!link)
        return 0;
    std::lock_guard l(handles().m);
    Object o;
    o.kind = Kind::MainPort;
    o.link = link;
    return newHandle(handles(), std::move(o));
}

std::optional<DriverInfo> IODriverInfo(mach_port_t mainPort)
{
    auto link = linkForMainPort(mainPort);
    if (!link)
        return std::nullopt;
    return link->info();
}

void IOResetDefaultConnection()
{
    std::shared_ptr<DriverLink> old;
    HandleTable& s = handles();
    std::lock_guard l(s.m);
    old = std::move(s.defaultLink);
    for (auto it = s.objects.begin(); it != s.objects.end();) {
        if (it->second.link && it->second.link == old) {
            if (it->second.port)
                it->second.port->dead = true;
            if (it->second.kind == Kind::Entry)
                s.entryHandles.erase({it->second.link.get(), it->second.entryId});
            it = s.objects.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform::iokit

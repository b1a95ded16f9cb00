// Main ports: the default link to the driver (opened on first use) and the links of other hosts,
// and the host id and name a client declares.
#include "platform/iokit/DriverLink.h"
#include "platform/iokit/HandleTable.h"
#include "platform/iokit/IOKit.h"
#include "platform/iokit/LinkEvents.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace platform::iokit {

using nlohmann::json;

namespace {

std::shared_ptr<DriverLink> openLink(const std::string& hostid, const std::string& hostname)
{
    auto box = std::make_shared<std::atomic<DriverLink*>>(nullptr);
    auto link = DriverLink::open(hostid, hostname, [box](const json& ev) {
        if (DriverLink* l = box->load())
            onLinkEvent(l, ev);
    });
    if (link)
        box->store(link.get());
    return link;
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
    if (link && (!s.defaultLink || !s.defaultLink->isUp()))
        s.defaultLink = link;
    return s.defaultLink && s.defaultLink->isUp() ? s.defaultLink : nullptr;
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

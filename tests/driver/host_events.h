// The device events one host receives on its port of a device: the interest messages of the
// port service, decoded into (code, page id), waited for by code.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/iokit/IOKit.h"

namespace cmdtest {

struct HostEvent {
    uint16_t code;
    uint8_t lid;
};

// Messages arrive on queue_ and are appended to events_ under m_; the test thread takes them by
// code through next(). Events stay in the list after being taken, so codes() still reports them in
// order of arrival.
class HostEvents {
public:
    HostEvents(const std::string& fguid, uint16_t cntlid, platform::iokit::mach_port_t main)
    {
        namespace iok = platform::iokit;
        port_ = iok::IONotificationPortCreate(main);
        iok::IONotificationPortSetDispatchQueue(port_, queue_);
        iok::io_iterator_t it = 0;
        iok::IOServiceGetMatchingServices(main, iok::IOServiceMatching("quivenPort"), &it);
        while (iok::io_object_t s = iok::IOIteratorNext(it)) {
            auto id = iok::IORegistryEntryCreateCFProperty(s, "cntlid");
            auto guid = iok::IORegistryEntrySearchCFProperty(
                s, iok::kIOServicePlane, "fguid", iok::kIORegistryIterateRecursively | iok::kIORegistryIterateParents);
            // The page of the port must match on the entry itself, the guid on it or one of its
            // parents. Once a registration has set note_, further matches are skipped; with none,
            // listening() is false.
            if (!note_ && id == nlohmann::json(cntlid) && guid == nlohmann::json(fguid))
                iok::IOServiceAddInterestNotification(port_, s, "IOGeneralInterest", &HostEvents::message, this, &note_);
            iok::IOObjectRelease(s);
        }
        iok::IOObjectRelease(it);
    }
    ~HostEvents()
    {
        // The sources of messages go first. The empty block then waits for a handler already on
        // the queue, which would otherwise use members being destroyed.
        if (note_)
            platform::iokit::IOObjectRelease(note_);
        platform::iokit::IONotificationPortDestroy(port_);
        queue_.sync([] {});
    }
    bool listening() const { return note_ != 0; }

    // Waits for the next event of the code not yet taken; false after the time limit.
    bool next(uint16_t code, HostEvent* out = nullptr)
    {
        std::unique_lock l(m_);
        bool ok = cv_.wait_for(l, std::chrono::seconds(10), [&] { return find(code) != events_.end(); });
        if (ok) {
            auto it = find(code);
            if (out)
                *out = *it;
            // An index stays valid when events_ grows, which an iterator would not.
            taken_.push_back(static_cast<size_t>(it - events_.begin()));
        }
        return ok;
    }
    std::vector<uint16_t> codes()
    {
        // Lets messages already queued be recorded first. This must come before the lock, because
        // message() takes m_ too and both sides would wait for each other.
        queue_.sync([] {});
        std::lock_guard l(m_);
        std::vector<uint16_t> out;
        for (const auto& e : events_)
            out.push_back(e.code);
        return out;
    }

private:
    // Finds the oldest untaken event of the code; the caller must hold m_.
    std::vector<HostEvent>::iterator find(uint16_t code)
    {
        for (auto it = events_.begin(); it != events_.end(); ++it)
            if (it->code == code &&
                std::find(taken_.begin(), taken_.end(), static_cast<size_t>(it - events_.begin())) == taken_.end())
                return it;
        return events_.end();
    }
    static void message(void* refcon, platform::iokit::io_service_t, uint32_t type, void* arg)
    {
        if (type != 0xE3FF8000u)
            return;
        auto* self = static_cast<HostEvents*>(refcon);
        auto a = reinterpret_cast<uintptr_t>(arg);
        // The low three bits of the argument become the high part of the code, bits 8 to 15 its
        // low byte, and bits 16 to 23 the page id: 0x020C02 gives code 0x20C and page 2.
        HostEvent e{static_cast<uint16_t>((a & 7) << 8 | (a >> 8 & 0xFF)), static_cast<uint8_t>(a >> 16)};
        std::lock_guard l(self->m_);
        self->events_.push_back(e);
        self->cv_.notify_all();
    }

    platform::dispatch::Queue queue_{"test.host-events"};
    platform::iokit::IONotificationPortRef port_ = nullptr;
    platform::iokit::io_object_t note_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<HostEvent> events_;
    std::vector<size_t> taken_;
};

}  // namespace cmdtest

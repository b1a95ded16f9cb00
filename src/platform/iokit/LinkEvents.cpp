#include "platform/iokit/LinkEvents.h"

#include "platform/iokit/DriverLink.h"
#include "platform/iokit/HandleTable.h"
#include "platform/iokit/ServiceMatching.h"

#include <algorithm>

namespace platform::iokit {

using nlohmann::json;

namespace {

// Runs a matching callback if its iterator still exists when the block runs.
void scheduleMatchingLocked(HandleTable& s, uint32_t iterator, Object& it)
{
    it.armed = false;
    auto cb = it.matchingCallback;
    void* refcon = it.refcon;
    postLocked(it.port, [iterator, cb, refcon] {
        {
            std::lock_guard l(handles().m);
            if (!findLocked(handles(), iterator, Kind::Iterator))
                return;
        }
        cb(refcon, iterator);
    });
}

}  // namespace

void onLinkEvent(DriverLink* link, const json& event)
{
    const std::string kind = event.value("kind", "");
    if (kind != "publish" && kind != "terminate" && kind != "interest")
        return;
    uint64_t id = kind == "publish" ? event["entry"].value("id", uint64_t{0}) : event.value("id", uint64_t{0});
    auto entry = link->entry(id);
    if (!entry)
        return;
    HandleTable& s = handles();
    std::lock_guard l(s.m);
    for (auto& [h, o] : s.objects) {
        if (o.link.get() != link)
            continue;
        if (o.kind == Kind::Iterator && o.notification && kind != "interest" &&
            o.terminateKind == (kind == "terminate") && conforms(*entry, o.className)) {
            if (std::find(o.items.begin(), o.items.end(), id) != o.items.end())
                continue;
            o.items.push_back(id);
            if (o.armed)
                scheduleMatchingLocked(s, h, o);
        } else if (o.kind == Kind::Interest && o.entryId == id && kind != "publish") {
            uint32_t type = kind == "terminate" ? kIOMessageServiceIsTerminated : event.value("type", 0u);
            uint64_t arg = kind == "terminate" ? 0 : event.value("arg", uint64_t{0});
            auto cb = o.interestCallback;
            void* refcon = o.refcon;
            uint32_t notification = h, service = o.service;
            postLocked(o.port, [=] {
                {
                    std::lock_guard g(handles().m);
                    if (!findLocked(handles(), notification, Kind::Interest))
                        return;
                }
                cb(refcon, service, type, reinterpret_cast<void*>(static_cast<uintptr_t>(arg)));
            });
        }
    }
}

}  // namespace platform::iokit

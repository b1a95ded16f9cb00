#include "driver/aer_event.h"

#include <cstdio>

namespace {

struct Event {
    uint32_t code;
    const char* key;
    const char* text;
};

constexpr Event kEvents[] = {
    {0x000, "aer.error.dbr", "invalid doorbell register write"},
    {0x001, "aer.error.dbv", "invalid doorbell register value"},
    {0x002, "aer.error.diag", "diagnostic self-test failed"},
    {0x003, "aer.error.pie", "persistent internal error"},
    {0x004, "aer.error.tie", "transient internal error"},
    {0x005, "aer.error.fwl", "firmware image load error"},
    {0x100, "aer.smart.media", "media reliability compromised"},
    {0x101, "aer.smart.temp", "temperature threshold exceeded"},
    {0x102, "aer.smart.spare", "available spare below threshold"},
    {0x200, "aer.notice.ns", "namespace attribute changed"},
    {0x201, "aer.notice.fw", "firmware activation starting"},
    {0x601, "aer.cmd.sc", "sanitize operation completed"},
    {0x602, "aer.cmd.scud", "sanitize w/ unexpected deallocation"},
    {0x700, "aer.qvn.ping", "host ping"},
    {0x701, "aer.qvn.job.start", "job start"},
    {0x702, "aer.qvn.job.done", "job done"},
    {0x703, "aer.qvn.job.update", "job status update"},
    {0x704, "aer.qvn.host.port.enable", "host port enable"},
    {0x705, "aer.qvn.host.port.reset", "host port reset"},
    {0x706, "aer.qvn.ctlr.port.enable", "ctlr port enable"},
    {0x707, "aer.qvn.ctlr.port.reset", "ctlr port reset"},
    {0x708, "aer.qvn.handoff.notify", "handoff notify host"},
    {0x709, "aer.qvn.handoff.confirm", "handoff confirm with host"},
    {0x70a, "aer.qvn.handoff.eject", "handoff eject namespace"},
    {0x70b, "aer.qvn.handoff.accept", "handoff accept namespace"},
    {0x70c, "aer.qvn.fm.report", "fault message report"},
    {0x70d, "aer.qvn.fm.repair", "fault message repair"},
    {0x70e, "aer.qvn.event", "device event logged"},
    {0x70f, "aer.qvn.name", "device or namespace name change"},
    {0x710, "aer.qvn.pool.close", "pool has been closed"},
    {0x711, "aer.qvn.ble.start", "bluetooth tracking has started"},
    {0x712, "aer.qvn.ble.stop", "bluetooth tracking has stopped"},
    {0x713, "aer.qvn.ble.paired", "bluetooth tracking has paired"},
    {0x714, "aer.qvn.ble.unpaired", "bluetooth tracking has unpaired"},
};

const Event* find(uint32_t code)
{
    for (const auto& e : kEvents)
        if (e.code == code)
            return &e;
    return nullptr;
}

}  // namespace

const char* aer_event_name(uint32_t code)
{
    if (const Event* e = find(code))
        return e->key;
    // One buffer per thread, so concurrent callers never see each other's text.
    thread_local char buf[32];
    snprintf(buf, sizeof buf, "%03x", code);
    return buf;
}

const char* aer_event_text(uint32_t code)
{
    const Event* e = find(code);
    return e ? e->text : "unknown";
}

/*
 * Turns an asynchronous event code into a key or an English text by looking it up in one constant
 * table. Both public functions share the same linear search and differ in the field they return
 * and in their fallback when nothing matches: the name becomes the code's hexadecimal digits, the
 * text a fixed word. The one piece of writable state, the buffer for those digits, belongs to the
 * calling thread.
 */
#include "driver/aer_event.h"

#include "driver/wire.h"

#include <cstdio>

namespace {

// Both strings are literals, so a pointer handed out from a row stays valid for the life of the
// program.
struct Event {
    uint32_t code;
    const char* key;
    const char* text;
};

// The search returns the first match, so row order would matter only if two rows shared a code. A
// new event needs just a row here.
constexpr Event kEvents[] = {
    {DRIVER_AER_ERROR_DBR, "aer.error.dbr", "invalid doorbell register write"},
    {DRIVER_AER_ERROR_DBV, "aer.error.dbv", "invalid doorbell register value"},
    {DRIVER_AER_ERROR_DIAG, "aer.error.diag", "diagnostic self-test failed"},
    {DRIVER_AER_ERROR_PIE, "aer.error.pie", "persistent internal error"},
    {DRIVER_AER_ERROR_TIE, "aer.error.tie", "transient internal error"},
    {DRIVER_AER_ERROR_FWL, "aer.error.fwl", "firmware image load error"},
    {DRIVER_AER_SMART_MEDIA, "aer.smart.media", "media reliability compromised"},
    {DRIVER_AER_SMART_TEMP, "aer.smart.temp", "temperature threshold exceeded"},
    {DRIVER_AER_SMART_SPARE, "aer.smart.spare", "available spare below threshold"},
    {DRIVER_AER_NOTICE_NS, "aer.notice.ns", "namespace attribute changed"},
    {DRIVER_AER_NOTICE_FW, "aer.notice.fw", "firmware activation starting"},
    {DRIVER_AER_CMD_SC, "aer.cmd.sc", "sanitize operation completed"},
    {DRIVER_AER_CMD_SCUD, "aer.cmd.scud", "sanitize w/ unexpected deallocation"},
    {DRIVER_AER_PING, "aer.qvn.ping", "host ping"},
    {DRIVER_AER_JOB_START, "aer.qvn.job.start", "job start"},
    {DRIVER_AER_JOB_DONE, "aer.qvn.job.done", "job done"},
    {DRIVER_AER_JOB_UPDATE, "aer.qvn.job.update", "job status update"},
    {DRIVER_AER_HOST_PORT_ENABLE, "aer.qvn.host.port.enable", "host port enable"},
    {DRIVER_AER_HOST_PORT_RESET, "aer.qvn.host.port.reset", "host port reset"},
    {DRIVER_AER_CTLR_PORT_ENABLE, "aer.qvn.ctlr.port.enable", "ctlr port enable"},
    {DRIVER_AER_CTLR_PORT_RESET, "aer.qvn.ctlr.port.reset", "ctlr port reset"},
    {DRIVER_AER_HANDOFF_NOTIFY, "aer.qvn.handoff.notify", "handoff notify host"},
    {DRIVER_AER_HANDOFF_CONFIRM, "aer.qvn.handoff.confirm", "handoff confirm with host"},
    {DRIVER_AER_HANDOFF_EJECT, "aer.qvn.handoff.eject", "handoff eject namespace"},
    {DRIVER_AER_HANDOFF_ACCEPT, "aer.qvn.handoff.accept", "handoff accept namespace"},
    {DRIVER_AER_FM_REPORT, "aer.qvn.fm.report", "fault message report"},
    {DRIVER_AER_FM_REPAIR, "aer.qvn.fm.repair", "fault message repair"},
    {DRIVER_AER_EVENT, "aer.qvn.event", "device event logged"},
    {DRIVER_AER_NAME, "aer.qvn.name", "device or namespace name change"},
    {DRIVER_AER_POOL_CLOSE, "aer.qvn.pool.close", "pool has been closed"},
    {DRIVER_AER_BLE_START, "aer.qvn.ble.start", "bluetooth tracking has started"},
    {DRIVER_AER_BLE_STOP, "aer.qvn.ble.stop", "bluetooth tracking has stopped"},
    {DRIVER_AER_BLE_PAIRED, "aer.qvn.ble.paired", "bluetooth tracking has paired"},
    {DRIVER_AER_BLE_UNPAIRED, "aer.qvn.ble.unpaired", "bluetooth tracking has unpaired"},
};

// Null means the code is unlisted; both callers test for it before reading a field.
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
    // Zero-padded to three digits: 0x5 gives "005", while 0x12345 keeps its five. A 32-bit code
    // has at most eight digits, so the buffer holds any of them with the terminator.
    snprintf(buf, sizeof buf, "%03x", code);
    return buf;
}

const char* aer_event_text(uint32_t code)
{
    const Event* e = find(code);
    // This fallback is a literal, so no later call overwrites it, unlike the buffer behind an
    // unlisted name.
    return e ? e->text : "unknown";
}

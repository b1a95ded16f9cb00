// Requests to the storage driver's user client: asynchronous submission with its completion on
// the command's queue and its time limit, the synchronous requests, and the port's maximum
// data transfer size.
#include "driver/nvme_identify.h"
#include "platform/iokit/user_client_request.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "driver/driver_op.h"
#include "driver/driver_watchdog.h"
#include "driver/nvme_status.h"
#include "maker/memvo/vmem.h"

namespace iok = platform::iokit;

// Null means no tracing. driver_op_submit calls it once the controller id and data buffer are
// filled in, so it sees the request as it will be sent.
void (*driver_op_submit_trace)(const driver_op* da, uint32_t selector, const driver_request* req) = nullptr;

namespace {

// One minute by default; 0 switches the limit off, because armTimer then registers nothing.
std::atomic<uint64_t> requestTimeoutMs{60000};

// The request got no completion in time: its notification port goes, so that a late answer
// neither runs nor writes into a buffer, and the pipeline ends with a status of its own.
void timedOut(void* record, uint32_t token)
{
    auto* da = static_cast<driver_op*>(record);
    // The watchdog may already have queued this call when the completion ran. By then da_inflight
    // is 0 or holds a later request's token, so the stale call must leave the command alone.
    if (da->da_inflight != token)
        return;
    da->da_inflight = 0;
    iok::IONotificationPortDestroy(da->da_notify_port);
    da->da_notify_port = nullptr;
    driver_buf_free(&da->da_src_buf);
    da->da_cdw0 = 0;
    da->da_status = NVME_STATUS_TIMED_OUT;
    driver_op_fail(da, "request timed out after %llu ms", static_cast<unsigned long long>(driver_request_timeout_ms()));
    driver_ns_claim_cancel(da);
    // Drops every pending stage except the final one, so the run below finishes the command
    // without sending another request.
    da->da_stages &= driver_bit(DRIVER_DONE);
    driver_op_run(da);
}

void armTimer(driver_op* da)
{
    if (uint64_t ms = driver_request_timeout_ms())
        driver_watch(da->da_inflight, ms, *da->da_queue, timedOut, da);
}

}  // namespace

uint64_t driver_request_timeout_ms()
{
    return requestTimeoutMs.load();
}

void driver_set_request_timeout_ms(uint64_t ms)
{
    requestTimeoutMs.store(ms);
}

// Returns EINPROGRESS once the request is accepted. A refusal returns 0 with NVME_STATUS_APP_ERROR
// in da_status, leaving it to the next stage that tests the status to report it.
int driver_op_submit(driver_op* da, uint32_t selector, driver_request* req, const driver_buf* data)
{
    req->dr_cntlid = da->da_port.dp_cntlid;
    if (data && data->uaddr) {
        // Only the address travels in the request, so the buffer has to stay allocated until the
        // completion or the time limit.
        req->dr_data = reinterpret_cast<uintptr_t>(data->uaddr);
        req->dr_data_len = data->ulen;
    }
    if (driver_op_submit_trace)
        driver_op_submit_trace(da, selector, req);
    // IOKit's callout convention: the notification port calls the function stored here with da as
    // its first argument. The count of 3 passed below covers the reserved slot, the function and
    // the refcon.
    uint64_t ref[iok::kOSAsyncRefCount] = {};
    ref[iok::kIOAsyncCalloutFuncIndex] = reinterpret_cast<uintptr_t>(&driver_op_complete);
    ref[iok::kIOAsyncCalloutRefconIndex] = reinterpret_cast<uintptr_t>(da);
    iok::IOReturn r = iok::IOConnectCallAsyncStructMethod(da->da_con.dc_con, selector,
                                                          iok::IONotificationPortGetMachPort(da->da_notify_port), ref,
                                                          3, req, sizeof *req, nullptr, nullptr);
    if (r != iok::kIOReturnSuccess) {
        driver_buf_free(&da->da_src_buf);
        da->da_status = NVME_STATUS_APP_ERROR;
        return 0;
    }
    // Tokens tell a request's timer from a later one's; 0 means none in flight.
    static std::atomic<uint32_t> next{0};
    uint32_t token;
    do
        token = ++next;
    while (token == 0);
    // A completion that ran before this assignment would find 0 and be dropped as abandoned, so it
    // must not be able to run on da_queue until submission is over.
    da->da_inflight = token;
    armTimer(da);
    return EINPROGRESS;
}

void driver_op_complete(void* record, iok::IOReturn, void** args, uint32_t nargs)
{
    auto* da = static_cast<driver_op*>(record);
    da->da_queue->assertCurrent();
    if (!da->da_inflight)
        return;  // abandoned at its time limit
    driver_unwatch(da->da_inflight);
    da->da_inflight = 0;
    // The arguments are integers carried in pointers: cdw0 first, then a 16-bit status. With only
    // one argument cdw0 is kept, but the missing status counts as an error.
    da->da_cdw0 = nargs > 0 ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(args[0])) : 0;
    da->da_status = nargs > 1 ? static_cast<uint16_t>(reinterpret_cast<uintptr_t>(args[1])) : NVME_STATUS_APP_ERROR;
    // Only the source buffer goes; da_dst_buf holds the answer for a later stage such as
    // driver_port_mdts.
    driver_buf_free(&da->da_src_buf);
    driver_op_run(da);
}

int driver_cmd_read_register(driver_con con, uint16_t cntlid, void* out)
{
    driver_request req{};
    req.dr_cntlid = cntlid;
    // Passed as the capacity of out, which must hold that many bytes; connections below version 3
    // use the shorter register block.
    size_t size = con.dc_ver < 3 ? NVME_REGS_LEGACY_SIZE : NVME_REGS_SIZE;
    return iok::IOConnectCallStructMethod(con.dc_con, UC_METHOD_GET_REGS, &req, sizeof req, out, &size);
}

int driver_cmd_sync_request(uint32_t con, uint16_t cntlid, uint32_t value)
{
    driver_request req{};
    req.dr_cntlid = cntlid;
    req.dr_sqe.cdw10 = value;
    return iok::IOConnectCallStructMethod(con, UC_METHOD_NSSR, &req, sizeof req, nullptr, nullptr);
}

int driver_cmd_sync_string(uint32_t con, const char* text)
{
    driver_request req{};
    req.dr_cntlid = 0xFFFF;
    char* copy = vmem_strdup(vmem_heap, text ? text : "", 0);
    if (!copy)
        return iok::kIOReturnNoMemory;
    req.dr_text = reinterpret_cast<uintptr_t>(copy);
    // Counts the NUL: "abc" is sent as 4 bytes, and a null text as 1.
    req.dr_text_len = std::strlen(copy) + 1;
    int r = iok::IOConnectCallStructMethod(con, UC_METHOD_STRING, &req, sizeof req, nullptr, nullptr);
    vmem_strfree(vmem_heap, copy);
    return r;
}

int driver_port_mdts(driver_op* da)
{
    uint8_t mdts = 0;
    // Takes the byte before the buffer is freed. The length must exceed the offset for the byte to
    // exist; otherwise mdts stays 0.
    if (da->da_dst_buf.uaddr && da->da_dst_buf.ulen > NVME_ID_CTRL_MDTS)
        mdts = static_cast<const uint8_t*>(da->da_dst_buf.uaddr)[NVME_ID_CTRL_MDTS];
    driver_buf_free(&da->da_dst_buf);
    if (driver_op_failed(da))
        return driver_op_fail(da, "failed to set mdts: cmd failed");
    driver_buf regs{};
    if (!driver_buf_alloc(&regs, NVME_REGS_SIZE))
        return driver_op_fail(da, "failed to set mdts: reg failed");
    int r = driver_cmd_read_register(da->da_con, da->da_port.dp_cntlid, regs.uaddr);
    uint64_t cap = static_cast<const nvme_regs*>(regs.uaddr)->nvme_reg_cap;
    driver_buf_free(&regs);
    if (r != 0)
        return driver_op_fail(da, "failed to set mdts: reg failed");
    // The limit is a power of two in units of the smallest page, 2^(12 + MPSMIN) bytes: mdts 5
    // with MPSMIN 0 gives shift 17, or 131072 bytes. Shifting by 64 or more is undefined, so such
    // values become 2^63.
    unsigned shift = mdts + 12 + nvme_cap_mpsmin(cap);
    da->da_port.dp_mdts = shift < 64 ? uint64_t{1} << shift : uint64_t{1} << 63;
    return 0;
}

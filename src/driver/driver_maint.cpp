// Maintenance commands: fault reset, pool events, label reload, the BLE radio and the device
// trace.
#include <cerrno>
#include <cstring>

#include "driver/driver_cmd_util.h"
#include "driver/driver_stages.h"
#include "driver/fd_io.h"
#include "driver/guid.h"
#include "driver/report.h"

namespace {

// Turns maintenance calls into admin commands, each pipeline having one working stage. A
// driver_cmd_* function hands its arguments to driver_cmd_start, a setup callback moves them into
// the driver_op record, and the stage function later builds the request from that record. Record
// fields are the only link between the two halves, and stages read them differently: da_nsid is a
// label argument in one and an event number in another. Change the packing in a command and its
// stage together.
struct MaintArgs {
    uint32_t nsid;
    uint8_t code;
    uint64_t value;
    const char* text;
};

int setupValues(driver_op* da, void* arg)
{
    auto* a = static_cast<MaintArgs*>(arg);
    da->da_nsid = a->nsid;
    da->da_code = a->code;
    da->da_value = a->value;
    // da_name has to be a separate vmem_heap allocation of exactly strlen + 1 bytes, because
    // driver_op_release wipes and frees it by that size. A nonzero result here stops the command
    // before its stage runs.
    return driver_copy_text(&da->da_name, a->text, "device command");
}

int setupTrace(driver_op* da, void* arg)
{
    uint64_t size = 0;
    int e = driver_open_nonempty(da, static_cast<const char*>(arg), &size);
    // The limit is inclusive: with a page of 4096 bytes, a 4096-byte file passes and a 4097-byte
    // file gives EFBIG.
    if (e == 0 && size > driver_page_size())
        e = EFBIG;  // the trace travels in one page
    if (e != 0) {
        errmsg(e, "failed to enable trace: %d (%s)", e, std::strerror(e));
        if (e == EFBIG)
            errmsg(e, "trace file of %llu bytes does not fit one page of %llu bytes",
                   static_cast<unsigned long long>(size), static_cast<unsigned long long>(driver_page_size()));
        return e;
    }
    // driver_trace takes a nonzero da_length as the order to enable the trace, and reads exactly
    // this many bytes from da_fd.
    da->da_length = size;
    return 0;
}

void run(uint32_t con, uint16_t cntlid, unsigned stage, MaintArgs a, driver_cb cb, void* ctx)
{
    // The address of the by-value parameter is enough, since setupValues runs before
    // driver_cmd_start returns and nothing uses the pointer afterwards.
    driver_cmd_start(driver_con_of(con), driver_port_of(cntlid), driver_stage_mask({stage}), cb, ctx, setupValues,
                     &a);
}

int send(driver_op* da, uint8_t opcode, uint32_t cdw10, uint32_t cdw11, uint32_t cdw12, const driver_buf* data)
{
    driver_request req{};
    req.dr_sqe.opcode = opcode;
    req.dr_sqe.cdw10 = cdw10;
    req.dr_sqe.cdw11 = cdw11;
    req.dr_sqe.cdw12 = cdw12;
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, data);
}

}  // namespace

int driver_ble(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    return send(da, NVME_OP_BLE, da->da_code, static_cast<uint32_t>(da->da_value), 0, nullptr);
}

int driver_trace(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    // A zero length means disable: the request goes out with no data and a zero cdw10.
    if (da->da_length == 0)
        return send(da, NVME_OP_TRACE, 0, 0, 0, nullptr);
    // The buffer is a whole zero-filled page whatever the file size. A 100-byte file leaves the
    // rest zero, and cdw10 tells the device that 100 bytes count.
    if (!driver_buf_alloc(&da->da_src_buf, driver_page_size()))
        return driver_op_fail(da, "trace: out of memory");
    // Cleared first so that a failed read which sets no errno is reported as EIO, not as a stale
    // error from an earlier call.
    errno = 0;
    if (fd_read_full(da->da_fd, da->da_src_buf.uaddr, da->da_length) != 0) {
        int e = errno ? errno : EIO;
        // This also empties the descriptor, so the second driver_buf_free in driver_op_release
        // finds null and does nothing.
        driver_buf_free(&da->da_src_buf);
        return errmsg_code(e, "failed to read trace file\n");
    }
    return send(da, NVME_OP_TRACE, static_cast<uint32_t>(da->da_length), 0, 0, &da->da_src_buf);
}

int driver_label(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    return send(da, NVME_OP_LABEL, da->da_nsid, static_cast<uint32_t>(da->da_value), 0, nullptr);
}

int driver_pool_event(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    // da_nsid holds the event number here, not a namespace, and travels in cdw12.
    return send(da, NVME_OP_POOL, 0, 0xFFFFFFFF, da->da_nsid, nullptr);
}

int driver_fault_repair(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    uint8_t text[16], dev[16];
    // Without a name the request carries the cleared GUID; a name that does not parse ends the
    // stage before anything is submitted.
    if (!da->da_name)
        guid_clear(text);
    else if (guid_parse(text, da->da_name) != 0)
        return driver_op_fail(da, "invalid fault mguid");
    guid_swap(text, dev);
    uint32_t cdw[4];
    // Packs the swapped bytes into little-endian words: bytes 01 02 03 04 become 0x04030201. Each
    // byte is widened to uint32_t before the shift, as a byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    for (int i = 0; i < 4; ++i)
        cdw[i] = uint32_t{dev[i * 4]} | uint32_t{dev[i * 4 + 1]} << 8 | uint32_t{dev[i * 4 + 2]} << 16 |
                 uint32_t{dev[i * 4 + 3]} << 24;
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_FM_REPAIR;
    req.dr_sqe.cdw10 = cdw[0];
    req.dr_sqe.cdw11 = cdw[1];
    req.dr_sqe.cdw12 = cdw[2];
    req.dr_sqe.cdw13 = cdw[3];
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, nullptr);
}

void driver_cmd_reset_faults(uint32_t con, uint16_t cntlid, const char* mguid, driver_cb cb, void* ctx)
{
    run(con, cntlid, DRIVER_FAULT_REPAIR, {0, 0, 0, mguid}, cb, ctx);
}

void driver_cmd_start_pool_event(uint32_t con, uint16_t cntlid, uint32_t event, driver_cb cb, void* ctx)
{
    run(con, cntlid, DRIVER_POOL_EVENT, {event, 0, 0, nullptr}, cb, ctx);
}

void driver_cmd_reload_label(uint32_t con, uint16_t cntlid, uint32_t first, uint32_t second, driver_cb cb, void* ctx)
{
    // The first argument travels as da_nsid to cdw10 and the second as da_value to cdw11, the
    // order driver_label reads them in.
    run(con, cntlid, DRIVER_LABEL, {first, 0, second, nullptr}, cb, ctx);
}

void driver_cmd_set_ble(uint32_t con, uint16_t cntlid, uint8_t code, uint64_t value, driver_cb cb, void* ctx)
{
    run(con, cntlid, DRIVER_BLE, {0, code, value, nullptr}, cb, ctx);
}

void driver_cmd_trace_enable(uint32_t con, uint16_t cntlid, const char* path, driver_cb cb, void* ctx)
{
    // The const_cast only satisfies the void* parameter; setupTrace casts the path back to const
    // char* and does not write to it.
    driver_cmd_start(driver_con_of(con), driver_port_of(cntlid), driver_stage_mask({DRIVER_TRACE}), cb, ctx,
                     setupTrace, const_cast<char*>(path));
}

void driver_cmd_trace_disable(uint32_t con, uint16_t cntlid, driver_cb cb, void* ctx)
{
    // With no setup, da_length keeps the zero of the fresh record, which driver_trace reads as
    // disable.
    driver_cmd_start(driver_con_of(con), driver_port_of(cntlid), driver_stage_mask({DRIVER_TRACE}), cb, ctx,
                     nullptr, nullptr);
}

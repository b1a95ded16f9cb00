// The HANDOFF commands: eight sub-operations of one vendor command that carry a container from
// one host to another. Each sends the caller's document in whole pages after checking that it
// fits one transfer of the port.
#include <cstring>

#include "driver/driver_cmd_util.h"
#include "driver/driver_stages.h"
#include "driver/report.h"

namespace {

// Sub-operations, in CDW11 bits 0-7.
enum handoff_subop : uint8_t {
    // These numbers go to the device as they stand, so the order of the names is free but the
    // values are not.
    HANDOFF_START = 0,
    HANDOFF_NOTIFY = 1,
    HANDOFF_CONFIRM = 2,
    HANDOFF_DECLINE = 3,
    HANDOFF_EJECT = 4,
    HANDOFF_ACCEPT = 5,
    HANDOFF_KILL = 6,
    HANDOFF_BUSY = 7,
};

// id is a container's namespace for HANDOFF_START and a job id for the others.
struct HandoffArgs {
    uint32_t id;
    const void* data;
    size_t len;
};

int setupHandoff(driver_op* da, void* arg)
{
    auto* a = static_cast<HandoffArgs*>(arg);
    da->da_nsid = a->id;
    if (driver_need_mdts(da) != 0)
        return errmsg_code(ENOMEM, "handoff: out of memory");
    // The extra byte leaves at least one byte after the document. With 4096-byte pages, 0 and 4095
    // bytes take one page and 4096 bytes take two.
    uint64_t len = driver_page_round(uint64_t{a->len} + 1);
    if (!driver_buf_alloc(&da->da_user_buf, len))
        return errmsg_code(ENOMEM, "handoff: out of memory");
    // The buffer was allocated here and is not the caller's, which this flag records.
    da->da_user_owned = true;
    if (a->len)
        std::memcpy(da->da_user_buf.uaddr, a->data, a->len);
    return 0;
}

// Checks the size, then moves the buffer from da_user_buf to da_src_buf and submits it. When a
// check fails, the buffer is freed before the command fails.
int handoffSend(driver_op* da, handoff_subop op)
{
    // The transfer size is fetched only when the port has none yet.
    if (da->da_port.dp_mdts == 0 && driver_port_mdts(da) != 0) {
        driver_buf_free(&da->da_user_buf);
        return driver_op_fail(da, "handoff set mdts error");
    }
    // The rounded size counts, not the document's: with 4096-byte pages and a limit of 4096, a
    // document of 4096 bytes takes 8192 and is refused.
    if (da->da_user_buf.ulen > da->da_port.dp_mdts) {
        // Saved for the message, since the buffer is freed first.
        size_t len = da->da_user_buf.ulen;
        driver_buf_free(&da->da_user_buf);
        return driver_op_fail(da, "handoff data len %zu exceeds mdts %llu", len,
                              static_cast<unsigned long long>(da->da_port.dp_mdts));
    }
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_HANDOFF;
    // START names the container in NSID and leaves CDW10 at 0; for job 7 the others send NSID 0
    // and CDW10 7.
    req.dr_sqe.nsid = op == HANDOFF_START ? da->da_nsid : 0;
    req.dr_sqe.cdw10 = op == HANDOFF_START ? 0 : da->da_nsid;
    req.dr_sqe.cdw11 = op;
    // The length sent is the padded one, so it does not tell the device where the document ends.
    req.dr_sqe.cdw12 = static_cast<uint32_t>(da->da_user_buf.ulen);
    // One owner at a time: clearing da_user_buf keeps the same memory from being freed through
    // both fields.
    da->da_src_buf = da->da_user_buf;
    da->da_user_buf = {nullptr, 0};
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_src_buf);
}

void handoff(driver_con con, driver_port port, unsigned stage, uint32_t id, const void* data, size_t len,
             driver_cb cb, void* ctx)
{
    // Null data counts as an empty document whatever len says, so setupHandoff never copies from
    // null.
    HandoffArgs a{id, data, data ? len : 0};
    driver_cmd_start(con, port, driver_stage_mask({stage}), cb, ctx, setupHandoff, &a);
}

}  // namespace

// Each of these stages only picks its sub-operation; the id and the document are what setupHandoff
// left in da.
int driver_handoff_container(driver_op* da) { return handoffSend(da, HANDOFF_START); }
int driver_handoff_notify(driver_op* da) { return handoffSend(da, HANDOFF_NOTIFY); }
int driver_handoff_confirm(driver_op* da) { return handoffSend(da, HANDOFF_CONFIRM); }
int driver_handoff_decline(driver_op* da) { return handoffSend(da, HANDOFF_DECLINE); }
int driver_handoff_kill(driver_op* da) { return handoffSend(da, HANDOFF_KILL); }
int driver_handoff_busy(driver_op* da) { return handoffSend(da, HANDOFF_BUSY); }
int driver_handoff_eject(driver_op* da) { return handoffSend(da, HANDOFF_EJECT); }
int driver_handoff_accept(driver_op* da) { return handoffSend(da, HANDOFF_ACCEPT); }

void driver_cmd_handoff_container(driver_con con, driver_port port, uint32_t nsid, const void* data, size_t len,
                                  driver_cb cb, void* ctx)
{
    handoff(con, port, DRIVER_HANDOFF_CONTAINER, nsid, data, len, cb, ctx);
}

void driver_cmd_handoff_notify(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                               driver_cb cb, void* ctx)
{
    // The job id shares da_nsid with the namespace above, but ends up in CDW10.
    handoff(con, port, DRIVER_HANDOFF_NOTIFY, jobid, data, len, cb, ctx);
}

void driver_cmd_handoff_confirm(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                                driver_cb cb, void* ctx)
{
    handoff(con, port, DRIVER_HANDOFF_CONFIRM, jobid, data, len, cb, ctx);
}

void driver_cmd_handoff_decline(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                                driver_cb cb, void* ctx)
{
    handoff(con, port, DRIVER_HANDOFF_DECLINE, jobid, data, len, cb, ctx);
}

void driver_cmd_handoff_eject(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                              driver_cb cb, void* ctx)
{
    handoff(con, port, DRIVER_HANDOFF_EJECT, jobid, data, len, cb, ctx);
}

void driver_cmd_handoff_accept(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                               driver_cb cb, void* ctx)
{
    handoff(con, port, DRIVER_HANDOFF_ACCEPT, jobid, data, len, cb, ctx);
}

void driver_cmd_handoff_kill(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                             driver_cb cb, void* ctx)
{
    handoff(con, port, DRIVER_HANDOFF_KILL, jobid, data, len, cb, ctx);
}

void driver_cmd_handoff_busy(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                             driver_cb cb, void* ctx)
{
    handoff(con, port, DRIVER_HANDOFF_BUSY, jobid, data, len, cb, ctx);
}

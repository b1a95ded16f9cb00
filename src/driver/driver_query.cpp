// Device queries and admin commands: identify, log pages read in pieces, the device-signed
// token, shutdown and an admin command of the caller's opcode.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "driver/driver_feature.h"
#include "driver/driver_cmd_util.h"
#include "driver/driver_stages.h"
#include "driver/nvme_status.h"
#include "driver/report.h"

namespace {

constexpr uint8_t kNoPage = 255;
constexpr uint32_t kRetainAsyncEvent = 1u << 15;

struct QueryArgs {
    uint32_t nsid;   // namespace id, log page id or control code
    uint8_t code;    // the caller's opcode
    uint64_t value;  // CDW10 of an admin command, CDW14-15 of a log page read
    driver_buf dst;  // the caller's buffer the device fills
    driver_buf user;
};

int setupQuery(driver_op* da, void* arg)
{
    const auto* a = static_cast<const QueryArgs*>(arg);
    da->da_nsid = a->nsid;
    da->da_code = a->code;
    da->da_value = a->value;
    da->da_dst_buf = a->dst;
    da->da_user_buf = a->user;
    return 0;
}

void startQuery(uint32_t con, uint16_t cntlid, unsigned stage, const QueryArgs& a, driver_cb cb, void* ctx)
{
    QueryArgs copy = a;
    driver_cmd_start({0, con}, {0, cntlid}, driver_stage_mask({stage}), cb, ctx, setupQuery, &copy);
}

// The next piece of a log page read: what is left of the buffer, at most dp_mdts, whole dwords.
uint64_t logChunk(const driver_op* da)
{
    uint64_t left = da->da_user_buf.ulen - std::min(da->da_offset, da->da_user_buf.ulen);
    return std::min(left, da->da_port.dp_mdts) & ~uint64_t{3};
}

int setupLogPage(driver_op* da, void* arg)
{
    setupQuery(da, arg);
    da->da_offset = 0;
    da->da_length = 0;
    if (da->da_port.dp_mdts != 0)
        return 0;
    if (!driver_buf_alloc(&da->da_dst_buf, DRIVER_PAGE))
        return errmsg_code(ENOMEM, "get log page: out of memory");
    da->da_dst_owned = true;
    da->da_stages |= driver_bit(DRIVER_IDENTIFY_CTLR) | driver_bit(DRIVER_PORT_MDTS);
    return 0;
}

// A failure of the command's own: reported to the caller as 0x0e0a, never as success.
int ownFailure(driver_op* da, const char* what)
{
    da->da_status = NVME_STATUS_APP_ERROR;
    return driver_op_fail(da, "%s", what);
}

}  // namespace

// A raw admin command as the caller gave it: its opcode, CDW10, the namespace and, in CDW12, the
// length of the buffer the device fills.
int driver_admin(driver_op* da)
{
    driver_request req{};
    req.dr_sqe.opcode = da->da_code;
    req.dr_sqe.cdw10 = static_cast<uint32_t>(da->da_value);
    req.dr_sqe.cdw11 = da->da_nsid;
    req.dr_sqe.cdw12 = static_cast<uint32_t>(da->da_user_buf.ulen);
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_user_buf);
}

// One piece of the page at the offset reached, no longer than the port takes at once; the read
// leaves the page's asynchronous event retained rather than clearing it.
int driver_log_read(driver_op* da)
{
    uint64_t chunk = logChunk(da);
    if (da->da_nsid >= kNoPage)
        return ownFailure(da, "get log page: 255 is not a log page id");
    if (chunk == 0)
        return ownFailure(da, "get log page: the buffer holds no whole dword");
    uint64_t numd = chunk / 4 - 1;
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_GET_LOG_PG;
    req.dr_sqe.cdw10 = (da->da_nsid & 0xFF) | kRetainAsyncEvent | static_cast<uint32_t>(numd & 0xFFFF) << 16;
    req.dr_sqe.cdw11 = static_cast<uint32_t>(numd >> 16 & 0xFFFF);
    req.dr_sqe.cdw12 = static_cast<uint32_t>(da->da_offset);
    req.dr_sqe.cdw13 = static_cast<uint32_t>(da->da_offset >> 32);
    req.dr_sqe.cdw14 = static_cast<uint32_t>(da->da_value);
    req.dr_sqe.cdw15 = static_cast<uint32_t>(da->da_value >> 32);
    driver_buf piece{static_cast<uint8_t*>(da->da_user_buf.uaddr) + da->da_offset, chunk};
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &piece);
}

// Counts the piece just read, and reads the next while the device filled this one and room is left.
int driver_log_next(driver_op* da)
{
    uint64_t chunk = logChunk(da);
    if (int r = driver_status_test(da))
        return r;
    da->da_offset += chunk;
    da->da_length += std::min<uint64_t>(chunk, da->da_cdw0);
    if (da->da_cdw0 >= chunk && logChunk(da) != 0) {
        da->da_stages |= driver_bit(DRIVER_LOG_READ) | driver_bit(DRIVER_LOG_NEXT);
        return 0;
    }
    // The read is over: the caller hears the page's length, all pieces together, since a page
    // that fills no text (the core image) has no other end in the buffer.
    da->da_cdw0 = static_cast<uint32_t>(std::min<uint64_t>(da->da_length, UINT32_MAX));
    return 0;
}

// The device signs into the caller's buffer.
int driver_sign(driver_op* da)
{
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_SIGN;
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_dst_buf);
}

// A control of the device itself through the user client, not an admin command; its code in CDW10.
int driver_device_ctl(driver_op* da)
{
    driver_request req{};
    req.dr_sqe.cdw10 = da->da_nsid;
    return driver_op_submit(da, UC_METHOD_DEVICE_CTL, &req, nullptr);
}

void driver_identify(uint32_t con, uint16_t cntlid, uint32_t nsid, void* buf, uint64_t len, driver_cb cb, void* ctx)
{
    startQuery(con, cntlid, DRIVER_IDENTIFY_NS, {nsid, 0, 0, {buf, len}, {}}, cb, ctx);
}

void driver_cmd_identify_ctlr(uint32_t con, uint16_t cntlid, void* buf, uint64_t len, driver_cb cb)
{
    startQuery(con, cntlid, DRIVER_IDENTIFY_CTLR, {0, 0, 0, {buf, len}, {}}, cb, nullptr);
}

void driver_cmd_identify_nslist(uint32_t con, uint16_t cntlid, void* buf, uint64_t len, driver_cb cb)
{
    startQuery(con, cntlid, DRIVER_IDENTIFY_NSLIST, {0, 0, 0, {buf, len}, {}}, cb, nullptr);
}

void driver_cmd_identify_ctlrlist(uint32_t con, uint16_t cntlid, uint32_t nsid, void* buf, uint64_t len,
                                  driver_cb cb)
{
    startQuery(con, cntlid, DRIVER_IDENTIFY_CTLRLIST, {nsid, 0, 0, {buf, len}, {}}, cb, nullptr);
}

void driver_cmd_get_log_page(driver_con con, driver_port port, uint8_t lid, uint64_t value, driver_cb cb,
                             driver_buf buf, void* ctx)
{
    QueryArgs a{lid, 0, value, {}, buf};
    driver_cmd_start(con, port, driver_stage_mask({DRIVER_LOG_READ, DRIVER_LOG_NEXT}), cb, ctx, setupLogPage, &a);
}

void driver_cmd_get_auth_token(uint32_t con, uint16_t cntlid, const void* in, uint64_t in_len, void* out,
                               uint64_t out_len, driver_cb cb, void* ctx)
{
    if (in && out)
        std::memmove(out, in, std::min(in_len, out_len));
    startQuery(con, cntlid, DRIVER_SIGN, {0, 0, 0, {out, out_len}, {}}, cb, ctx);
}

void driver_cmd_shutdown(uint32_t con, uint16_t cntlid, uint32_t code, driver_cb cb, void* ctx)
{
    startQuery(con, cntlid, DRIVER_DEVICE_CTL, {code, 0, 0, {}, {}}, cb, ctx);
}

void driver_admin_cmd(uint32_t con, uint16_t cntlid, uint8_t opcode, uint32_t cdw10, uint32_t cdw11, driver_cb cb,
                      driver_buf buf, void* ctx)
{
    startQuery(con, cntlid, DRIVER_ADMIN, {cdw11, opcode, cdw10, {}, buf}, cb, ctx);
}

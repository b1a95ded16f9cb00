// Firmware download and commit: the image goes to the device in chunks of the port's transfer
// size at their dword offsets, then one commit activates it (or asks for a subsystem reset).
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "driver/driver_cmd_util.h"
#include "driver/driver_stages.h"
#include "driver/fd_io.h"
#include "driver/nvme_status.h"
#include "driver/report.h"

namespace {

constexpr uint32_t kCommitReplaceAndActivate = 1u << 3;  // commit action 1, slot 0
// SCT sits in bits 9-11 and SC in bits 1-8: 1 << 9 plus 0x10 << 1 gives 0x0220.
constexpr uint16_t kActivateNeedsNssr = 0x0220;          // SCT 1, SC 0x10

int setupFirmware(driver_op* da, void* arg)
{
    uint64_t size = 0;
    int e = driver_open_nonempty(da, static_cast<const char*>(arg), &size);
    if (e != 0) {
        errmsg(e, "failed to start firmware update: %d (%s)", e, std::strerror(e));
        return e;
    }
    da->da_offset = 0;
    da->da_length = size;
    return driver_need_mdts(da) == 0 ? 0 : errmsg_code(ENOMEM, "firmware update: out of memory");
}

}  // namespace

int driver_fw_prepare(driver_op* da)
{
    if (da->da_port.dp_mdts == 0)
        if (int r = driver_port_mdts(da))
            return r;
    // Less than one dword per transfer would make the chunk 0 dwords, and the zero-based count in
    // CDW10 would wrap.
    if (da->da_port.dp_mdts < 4)
        return driver_op_fail(da, "transfer size %llu too small for firmware",
                              static_cast<unsigned long long>(da->da_port.dp_mdts));
    // Rounded up, so a 10-byte image counts as 3 dwords.
    da->da_value = (da->da_length + 3) / 4;  // dwords still to send
    return 0;
}

// Sends one chunk per run: it tests the status so far, then sets its own stage bit to run again,
// until no dwords are left.
int driver_fw_download(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    if (da->da_value == 0)
        return 0;
    // The last limit keeps the byte length within 32 bits. With 8 KiB transfers, 10 bytes left
    // give 3 dwords, a length of 12.
    uint64_t chunk = std::min<uint64_t>({da->da_value, da->da_port.dp_mdts / 4, 0xFFFFFFFFull / 4});
    uint64_t length = chunk * 4;
    if (da->da_offset > 0xFFFFFFFFull)
        return driver_op_fail(da, "firmware offset %llu does not fit 32 bits",
                              static_cast<unsigned long long>(da->da_offset));
    uint64_t room = std::max(length, std::min<uint64_t>(da->da_port.dp_mdts, 0xFFFFFFFFull));
    if (!driver_buf_alloc(&da->da_src_buf, room))
        return driver_op_fail(da, "firmware chunk: out of memory");
    // The image may end inside its last dword: of those 12 bytes only 10 are read, as the file
    // holds no more.
    uint64_t n = std::min(length, da->da_length);
    // Cleared so that a failed read that sets no errno is reported as EIO, not with a stale value.
    errno = 0;
    if (fd_read_full(da->da_fd, da->da_src_buf.uaddr, n) != 0) {
        int e = errno ? errno : EIO;
        driver_buf_free(&da->da_src_buf);
        return errmsg_code(e, "failed to read fw\n");
    }
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_FWDL;
    req.dr_sqe.cdw10 = static_cast<uint32_t>(length / 4 - 1);
    req.dr_sqe.cdw11 = static_cast<uint32_t>(da->da_offset);
    da->da_stages |= driver_bit(DRIVER_FW_DOWNLOAD);
    // da_length counts bytes, but da_offset and da_value count dwords. They move on only after
    // CDW11 has taken this chunk's offset.
    da->da_length -= n;
    da->da_offset += length / 4;
    da->da_value -= length / 4;
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_src_buf);
}

int driver_fw_commit(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_FWCM;
    req.dr_sqe.cdw10 = kCommitReplaceAndActivate;
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, nullptr);
}

int driver_fw_committed(driver_op* da)
{
    // Compared first, so that a commit which only waits for a reset ends as a success. The mask
    // drops bit 0 and bits 12-15, so 0x8220 matches as well.
    if ((da->da_status & 0x0FFE) == kActivateNeedsNssr)
        return 0;
    return driver_status_test(da);
}

void driver_cmd_update_firmware(driver_con con, driver_port port, const char* path, driver_cb cb, void* ctx)
{
    uint64_t mask = driver_stage_mask({DRIVER_FW_PREPARE, DRIVER_FW_DOWNLOAD, DRIVER_FW_COMMIT, DRIVER_FW_COMMITTED});
    driver_cmd_start(con, port, mask, cb, ctx, setupFirmware, const_cast<char*>(path));
}

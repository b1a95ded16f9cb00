// Writing command capsules and reading response capsules.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "libdrel/drel_internal.h"
#include "maker/memvo/vmem.h"

namespace {

void sleepSeconds(unsigned seconds) { ::sleep(seconds); }

// Rounds up to whole blocks, as a descriptor opened past the page cache needs, and then up to the
// smallest transfer. With 4096-byte blocks, 64 bytes round to 4096 and become 16384, while 20064
// bytes become 20480. The block size must not be zero; drel_init falls back to 512.
size_t wholeBlocks(const drel_handle* handle, size_t bytes)
{
    const size_t block = handle->dh_bsize;
    const size_t rounded = (bytes + block - 1) / block * block;
    return rounded > handle->dh_minxfer ? rounded : handle->dh_minxfer;
}

// A zeroed buffer aligned to the file system's block size, or null.
void* blockBuffer(const drel_handle* handle, size_t length)
{
    return vmem_zxalloc(vmem_heap, length, handle->dh_bsize, 0, 0);
}

}  // namespace

void (*drel_pause)(unsigned seconds) = sleepSeconds;

size_t drel_send_length(const drel_handle* handle, const drel_sqe* cmd, size_t data_len)
{
    // Connect (type 1) counts as data to the device. Property Get (type 4) has both low bits
    // clear, so it carries no data either way.
    const bool out = drel_sqe_direction(*cmd) & DREL_DIR_TO_DEVICE;
    return wholeBlocks(handle, sizeof(drel_sqe) + (out ? data_len : 0));
}

size_t drel_recv_length(const drel_handle* handle, const drel_sqe* cmd, size_t data_len)
{
    const bool in = drel_sqe_direction(*cmd) & DREL_DIR_FROM_DEVICE;
    return wholeBlocks(handle, sizeof(drel_cqe) + (in ? data_len : 0));
}

int drel_send(drel_handle* handle, drel_sqe* cmd, const void* data, size_t data_len)
{
    // The id is used up even when the send fails later. With depth 8 the ids run 0 to 7 and start
    // again, also across the counter's wrap, since 65536 is a multiple of 8.
    const uint16_t taken = handle->dh_cid++;
    cmd->cid = static_cast<uint16_t>(taken % handle->dh_depth);
    // Only the PSDT bits are replaced and FUSE stays: 0x81 becomes 0x41.
    cmd->flags = static_cast<uint8_t>((cmd->flags & ~DREL_PSDT_MASK) | DREL_PSDT_SGL);
    cmd->cdw2 = DREL_CAPSULE_MARK;
    cmd->cdw3 = 0;
    cmd->sgl_addr = 0;
    cmd->sgl_length = static_cast<uint32_t>(data_len);
    cmd->sgl_id = DREL_SGL_DATA_BLOCK_OFFSET;

    const size_t length = drel_send_length(handle, cmd, data_len);
    // The response area starts at this offset, so a longer capsule would overwrite it; one of
    // exactly this length still fits.
    if (length > handle->dh_rxoff)
        return EOVERFLOW;
    auto* buffer = static_cast<unsigned char*>(blockBuffer(handle, length));
    if (!buffer)
        return ENOMEM;
    std::memcpy(buffer, cmd, sizeof *cmd);
    if ((drel_sqe_direction(*cmd) & DREL_DIR_TO_DEVICE) && data && data_len)
        std::memcpy(buffer + sizeof *cmd, data, data_len);

    const ssize_t written = ::pwrite(handle->dh_fd, buffer, length, 0);
    if (written != static_cast<ssize_t>(length) && written < 0) {
        // Saved first, because freeing the buffer may change errno.
        const int error = errno;
        vmem_free(vmem_heap, buffer, length);
        return error;
    }
    const int flushed = ::fsync(handle->dh_fd);
    vmem_free(vmem_heap, buffer, length);
    if (flushed != 0)
        return drel_error(EIO, "failed to flush output");
    return 0;
}

int drel_exec(drel_handle* handle, drel_sqe* cmd, drel_cqe* cqe, void* data, size_t data_len, bool* received)
{
    if (received)
        *received = false;
    if (int error = drel_send(handle, cmd, data, data_len))
        return drel_error(error, "failed to send cmd");

    const size_t length = drel_recv_length(handle, cmd, data_len);
    if (length > handle->dh_rxoff)
        return drel_error(EOVERFLOW, "failed to recv err");
    auto* buffer = static_cast<unsigned char*>(blockBuffer(handle, length));
    if (!buffer)
        return drel_error(ENOMEM, "failed to recv err");

    ssize_t got = -1;
    int error = 0;
    // Only a failing read is repeated; a short one ends the loop. With 8 attempts and a second
    // after each, a dead channel fails after about 8 seconds.
    for (uint32_t attempt = 0; attempt < handle->dh_retries; ++attempt) {
        got = ::pread(handle->dh_fd, buffer, length, static_cast<off_t>(handle->dh_rxoff));
        if (got >= 0)
            break;
        error = errno;
        drel_pause(1);
    }
    if (got < 0) {
        vmem_free(vmem_heap, buffer, length);
        return drel_error(error, "failed to recv err");
    }
    if (static_cast<size_t>(got) < length) {
        vmem_free(vmem_heap, buffer, length);
        return drel_error(EIO, "failed to recv err");
    }

    // Copied out before the checks, so the caller sees the completion even when it is rejected
    // below. The data is copied early too and may have changed although an error is returned.
    std::memcpy(cqe, buffer, sizeof *cqe);
    if (received)
        *received = true;
    if ((drel_sqe_direction(*cmd) & DREL_DIR_FROM_DEVICE) && data && data_len)
        std::memcpy(data, buffer + sizeof *cqe, data_len);
    vmem_free(vmem_heap, buffer, length);

    if (cqe->ioe_sqid != 0)
        return drel_error(EBADMSG, "bad ioe_sqid: %u != %d", cqe->ioe_sqid, 0);
    if (cqe->ioe_cid != cmd->cid)
        return drel_error(EILSEQ, "bad ioe_cid: %u != %u", cqe->ioe_cid, cmd->cid);
    // Not logged here: the callers add the status text or the property's offset.
    if (drel_status_failed(cqe->ioe_status))
        return EIO;
    return 0;
}

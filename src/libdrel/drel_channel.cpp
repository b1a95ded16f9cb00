// Opening, using and closing a channel.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "libdrel/drel_internal.h"
#include "maker/memvo/vmem.h"

namespace {

// The descriptor bypasses the page cache, so every capsule reaches the device and every
// response is read from it.
bool disableCaching(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
}

bool disableReadAhead(int fd) { return ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM) == 0; }

int sendConnect(drel_handle* handle)
{
    drel_sqe sqe{};
    sqe.opcode = DREL_OPC_FABRICS;
    sqe.nsid = DREL_FCTYPE_CONNECT;
    sqe.cdw10 = 0;                                    // record format 0, admin queue 0
    sqe.cdw11 = static_cast<uint32_t>(DREL_DEPTH - 1);  // queue size, zero-based
    unsigned char data[DREL_CONNECT_DATA] = {};
    drel_cqe cqe{};
    return drel_exec(handle, &sqe, &cqe, data, sizeof data);
}

// CC with the controller enabled, the memory page size from CAP and the NVMe entry sizes.
// Unknown bits of the old value are kept only when it could be read.
uint32_t enabledConfiguration(drel_handle* handle, uint32_t mps)
{
    uint32_t old = 0;
    if (drel_getp_cc(handle, &old) != 0)
        old = 0;
    return (old & DREL_CC_KEEP) | DREL_CC_EN | drel_cc_mps(mps) | drel_cc_iosqes(6) | drel_cc_iocqes(4);
}

}  // namespace

int drel_shut(drel_handle* handle)
{
    uint32_t cc = 0;
    if (drel_getp_cc(handle, &cc) == 0)
        (void)drel_setp_32(handle, cc & ~DREL_CC_EN);
    else
        (void)drel_setp_32(handle, 0);
    vmem_strfree(vmem_heap, handle->dh_path);
    handle->dh_path = nullptr;
    const int closed = ::close(handle->dh_fd);
    handle->dh_fd = -1;
    return closed;
}

extern "C" int drel_init(const char* mount, drel_handle* handle)
{
    char path[DREL_PATH_MAX];
    const int needed = std::snprintf(path, sizeof path, "%s/%s", mount, DREL_CHANNEL_NAME);
    if (needed < 0 || static_cast<size_t>(needed) >= sizeof path)
        return drel_error(ENAMETOOLONG, "path too long, failed to open %s/%s", mount, DREL_CHANNEL_NAME);

    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return drel_error(ENOENT, "failed to open %s", path);

    struct stat st {};
    struct statfs fs {};
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0) {
        ::close(fd);
        return drel_error(ENOENT, "failed to stat %s", path);
    }
    if (::fsync(fd) != 0)
        drel_error(EIO, "failed to fsync %s", path);
    if (!disableCaching(fd))
        drel_error(EIO, "failed to set nocache on %s", path);
    if (!disableReadAhead(fd))
        drel_error(EIO, "failed to set nordahead on %s", path);

    std::memset(handle, 0, sizeof *handle);
    // A file system that reports no block size is treated as one of 512-byte blocks.
    handle->dh_bsize = fs.f_bsize > 0 ? static_cast<uint32_t>(fs.f_bsize) : 512;
    handle->dh_minxfer = DREL_MIN_TRANSFER;
    handle->dh_retries = DREL_RETRIES;
    handle->dh_rxoff = static_cast<uint64_t>(st.st_size) / 2;
    handle->dh_depth = DREL_DEPTH;
    handle->dh_cid = 0;
    handle->dh_fd = fd;
    handle->dh_path = vmem_strdup(vmem_heap, path, VMEM_NOFAIL);

    if (sendConnect(handle) != 0) {
        drel_shut(handle);
        return drel_error(ENODEV, "failed to connect drel");
    }

    uint64_t cap = 0;
    const uint32_t mps = drel_getp_cap(handle, &cap) == 0 ? drel_cap_mpsmin(cap) : 15;
    return drel_setp_32(handle, enabledConfiguration(handle, mps));
}

extern "C" int drel_cmd_exec(drel_handle* handle, void* cmd, size_t cmd_len, void* data, size_t data_len)
{
    if (!cmd || cmd_len != sizeof(drel_sqe))
        return drel_error(ENODATA, "no cmd data");
    // The caller's entry may sit at any address: work on an aligned copy and hand the changed
    // fields back.
    drel_sqe sqe;
    std::memcpy(&sqe, cmd, sizeof sqe);
    drel_cqe cqe{};
    bool received = false;
    const int error = drel_exec(handle, &sqe, &cqe, data, data_len, &received);
    std::memcpy(cmd, &sqe, sizeof sqe);
    if (error == 0)
        return 0;
    if (!received)
        return drel_error(error, "cmd failed: no completion (%s)", std::strerror(error));
    return drel_error(error, "cmd failed: %s",
                      nvme_status_strerror(drel_status_sct(cqe.ioe_status), drel_status_sc(cqe.ioe_status)));
}

extern "C" int drel_fini(drel_handle* handle)
{
    if (!handle)
        return 0;
    return drel_shut(handle);
}

/*
 * Gives the commands their common steps: page arithmetic, text copies that treat a missing text as
 * success, and preparation of an operation record. Buffers and descriptors go into the record only
 * once they are usable.
 */
#include "driver/driver_cmd_util.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/report.h"
#include "maker/memvo/vmem.h"

uint64_t driver_page_size()
{
    static const uint64_t page = [] {
        long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<uint64_t>(p) : uint64_t{4096};
    }();
    return page;
}

uint64_t driver_page_round(uint64_t len)
{
    uint64_t page = driver_page_size();
    // With 4096-byte pages 5000 becomes 8192, while 0 and exact multiples stay as they are.
    return (len + page - 1) / page * page;
}

bool driver_dup_text(char** out, const char* text)
{
    *out = text ? vmem_strdup(vmem_heap, text, 0) : nullptr;
    // A null result is a failure only when there was a text to copy.
    return !text || *out;
}

int driver_copy_text(char** out, const char* text, const char* what)
{
    if (!driver_dup_text(out, text))
        return errmsg_code(ENOMEM, "%s: out of memory", what);
    return 0;
}

int driver_open_nonempty(driver_op* da, const char* path, uint64_t* size)
{
    int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return path ? errno : ENOENT;
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        int e = errno;
        ::close(fd);
        return e;
    }
    if (st.st_size <= 0) {
        ::close(fd);
        return ENODATA;
    }
    // From here the record holds the open descriptor; on the error paths da_fd keeps its old
    // value.
    da->da_fd = fd;
    *size = static_cast<uint64_t>(st.st_size);
    return 0;
}

int driver_need_mdts(driver_op* da)
{
    // A nonzero value is already known, so the identify stage and its buffer are left out.
    if (da->da_port.dp_mdts != 0)
        return 0;
    if (!driver_buf_alloc(&da->da_dst_buf, 4096))
        return ENOMEM;
    da->da_dst_owned = true;
    da->da_stages |= driver_bit(DRIVER_IDENTIFY_CTLR);
    return 0;
}

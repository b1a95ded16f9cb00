/*
 * Repeats read or write until the whole count has moved, since either call may transfer less than
 * asked. Bytes moved before a failure are not reported, and a count of 0 succeeds without a call.
 */
#include "driver/fd_io.h"

#include <cerrno>
#include <unistd.h>

#include "driver/report.h"

int fd_read_full(int fd, void* buf, size_t count)
{
    auto* p = static_cast<char*>(buf);
    while (count > 0) {
        ssize_t n = read(fd, p, count);
        if (n <= 0)
            return errmsg_int(n == 0 ? EPIPE : errno, nullptr);
        p += n;
        count -= size_t(n);
    }
    return 0;
}

int fd_write_full(int fd, const void* buf, size_t count)
{
    auto* p = static_cast<const char*>(buf);
    while (count > 0) {
        ssize_t n = write(fd, p, count);
        if (n <= 0)
            return errmsg_int(n == 0 ? EPIPE : errno, nullptr);
        p += n;
        count -= size_t(n);
    }
    return 0;
}

// Whole transfers on file descriptors.
#pragma once

#include <cstddef>

// Reads / writes exactly count bytes. Returns 0, or -1 when a call returns 0 (end of file: the
// reporter gets EPIPE) or fails (the reporter gets errno); nothing is logged. Interrupted calls are
// not retried.
int fd_read_full(int fd, void* buf, size_t count);
int fd_write_full(int fd, const void* buf, size_t count);

/*
 * Checks over a pipe that a full read or write moves the whole count, and that a read cut short
 * fails yet leaves the bytes it got in the buffer.
 */
#include <cstring>
#include <unistd.h>

#include "driver/fd_io.h"
#include "support/LogCapture.h"

using FdIo = LogCapture;

TEST_F(FdIo, WholeTransfersAndEndOfFile)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const char msg[] = "0123456789";
    ASSERT_EQ(fd_write_full(fds[1], msg, 10), 0);
    char buf[16] = {};
    ASSERT_EQ(fd_read_full(fds[0], buf, 6), 0);
    EXPECT_EQ(std::string(buf, 6), "012345");
    // With no writer left, the next read meets end of file instead of blocking.
    close(fds[1]);
    EXPECT_EQ(fd_read_full(fds[0], buf, 8), -1);  // four bytes, then end of file
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(fd_read_full(-1, buf, 1), -1);
    close(fds[0]);
    EXPECT_TRUE(lines().empty());
}

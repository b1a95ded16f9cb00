// A channel file that is a plain file: nothing answers, so a test writes the response capsule
// itself and reads back what the library wrote. Captures the library's log lines.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "libdrel/drel_internal.h"
#include "platform/oslog/OSLog.h"

class PlainChannel : public ::testing::Test {
protected:
    void SetUp() override { platform::oslog::setStoreDirectory(""); }

    std::string mount() const { return dir.path(); }
    std::string file() const { return dir.sub(DREL_CHANNEL_NAME); }

    void create(size_t size, uint8_t fill = 0)
    {
        std::vector<uint8_t> bytes(size, fill);
        put(0, bytes.data(), bytes.size());
        ASSERT_EQ(::truncate(file().c_str(), static_cast<off_t>(size)), 0);
    }

    void put(size_t offset, const void* data, size_t length)
    {
        const int fd = ::open(file().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, data, length, static_cast<off_t>(offset)), static_cast<ssize_t>(length));
        ::close(fd);
    }

    std::vector<uint8_t> get(size_t offset, size_t length) const
    {
        std::vector<uint8_t> out(length);
        const int fd = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pread(fd, out.data(), length, static_cast<off_t>(offset)), static_cast<ssize_t>(length));
        ::close(fd);
        return out;
    }

    drel_sqe writtenCommand() const
    {
        drel_sqe sqe;
        const auto bytes = get(0, sizeof sqe);
        std::memcpy(&sqe, bytes.data(), sizeof sqe);
        return sqe;
    }

    // The response the device would leave for the next command.
    void answer(const drel_cqe& cqe, size_t size) { put(size / 2, &cqe, sizeof cqe); }

    // Opens the channel with drel_init. Nothing answers, so Connect reads the zero completion
    // (command id 0) and succeeds, the rest fails: drel_init returns EIO with the channel open and
    // the counter at 4.
    void openChannel()
    {
        const size_t size = std::filesystem::file_size(file());
        put(size / 2, std::vector<uint8_t>(size - size / 2, 0).data(), size - size / 2);
        ASSERT_EQ(drel_init(mount().c_str(), &handle), EIO);
        ASSERT_EQ(handle.dh_cid, 4);
        capture.clear();
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& r : capture.records())
            out.push_back(r.message);
        return out;
    }

    TempDir dir;
    drel_handle handle{};
    platform::oslog::ScopedCapture capture;
};

// A volume folder mounted through the device side of the channel, with a test's admin handler.
// Tests that need it skip with the reason when FUSE is not available here.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "TempDir.h"
#include "sim/drel/DrelMount.h"

class FuseVolume {
public:
    // Mounts; returns false (after GTEST_SKIP-worthy reason in why()) when FUSE is refused.
    bool mount(sim::drel::AdminHandler handler, uint32_t blockSize = 0, size_t channelSize = 2u << 20)
    {
        std::filesystem::create_directory(dir_.sub("folder"));
        std::filesystem::create_directory(dir_.sub("mnt"));
        auto m = sim::drel::DrelMount::mount({dir_.sub("folder"), dir_.sub("mnt"), channelSize, blockSize,
                                              std::move(handler)});
        if (!m) {
            why_ = "FUSE is not available here (" + m.error() + ")";
            return false;
        }
        mount_ = std::move(*m);
        return true;
    }
    void unmount() { mount_.reset(); }

    const std::string& why() const { return why_; }
    std::string folder() const { return dir_.sub("folder"); }
    std::string mountPoint() const { return dir_.sub("mnt"); }
    sim::drel::CapsuleChannel& channel() { return mount_->channel(); }

private:
    TempDir dir_;
    std::unique_ptr<sim::drel::DrelMount> mount_;
    std::string why_;
};

#define MOUNT_OR_SKIP(volume, ...)                 \
    do {                                           \
        if (!(volume).mount(__VA_ARGS__))          \
            GTEST_SKIP() << (volume).why();        \
    } while (0)

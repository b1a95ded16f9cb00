// A volume folder mounted through FUSE so that the device sees libdrel's channel: every path is
// passed through to the folder, except the hidden file ".qvn.drel" at the root, which is the
// device's CapsuleChannel (it never touches the folder).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "sim/drel/AdminHandler.h"
#include "sim/drel/CapsuleChannel.h"

struct fuse;

namespace sim::drel {

class DrelMount {
public:
    struct Options {
        std::string folder;      // the volume's folder, passed through
        std::string mountPoint;  // an existing empty directory
        size_t channelSize = 2u << 20;
        uint32_t blockSize = 0;  // block size reported by the file system; 0: the folder's
        AdminHandler handler;
    };

    // Mounts and starts serving on a thread of its own. Fails with a message when /dev/fuse is
    // missing, the folder cannot be opened or the system refuses the mount.
    static std::expected<std::unique_ptr<DrelMount>, std::string> mount(Options options);

    // Takes the mount out of the file tree at once (the mount point is then an empty folder
    // again); the server goes on answering what is still open. Idempotent.
    void detach();
    // Detaches and stops serving. Unmounting is lazy: while a file in the mount is still open, or
    // another mount namespace still holds a copy of the mount, the server keeps answering and
    // this waits.
    ~DrelMount();
    DrelMount(const DrelMount&) = delete;
    DrelMount& operator=(const DrelMount&) = delete;

    const std::string& mountPoint() const { return options_.mountPoint; }
    CapsuleChannel& channel() { return channel_; }

    struct State;  // what the file system callbacks reach

private:
    explicit DrelMount(Options options);

    Options options_;
    CapsuleChannel channel_;
    std::unique_ptr<State> state_;
};

}  // namespace sim::drel

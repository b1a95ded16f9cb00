// The volumes of this host mounted through FUSE, so that libdrel reaches the device through the
// channel file of any of them. Unmounting waits for the file system's server to stop, which
// waits for the command it is answering, and that command needs the simulator's lock: so mounts
// are torn down on a queue of their own, never under that lock, and `shutdown` waits for all.
// The simulator calls everything but `taken` and `wait` under its lock.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "sim/drel/AdminHandler.h"

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace sim::drel {
class DrelMount;
}

namespace sim {

class FuseVolumes {
public:
    FuseVolumes();
    ~FuseVolumes();  // unmounts all and waits

    // Mounts folder on mountPoint (made here as an empty directory). Returns the reason on failure,
    // with the mount point removed again.
    std::expected<void, std::string> mount(const std::string& folder, const std::string& mountPoint,
                                           drel::AdminHandler handler);
    bool mounted(const std::string& mountPoint) const { return mounts_.count(mountPoint) != 0; }
    // A mount point in use or still being torn down. Asked before looking at a path, because
    // looking at a mount point waits for its server, which may be waiting for the lock.
    bool taken(const std::string& mountPoint) const;
    // Starts unmounting; the mount point is removed once the file system has stopped.
    void unmount(const std::string& mountPoint);
    // Starts unmounting everything; later mounts are refused.
    void unmountAll();
    // Waits until every mount that was started unmounting has stopped. Call without any lock the
    // handlers take.
    void wait();

private:
    std::map<std::string, std::unique_ptr<drel::DrelMount>> mounts_;
    bool closed_ = false;
    mutable std::mutex m_;
    std::set<std::string> retiring_;  // guarded by m_
    platform::dispatch::Queue teardown_{"com.quiven.sim.fuse"};
};

}  // namespace sim

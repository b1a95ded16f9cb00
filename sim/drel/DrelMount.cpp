/*
 * Serves a folder through FUSE on a background thread and ties the lifetime of that server to one
 * object. mount() opens the folder, sets up FUSE with the State as its private data, mounts, and
 * only then starts the loop. The destructor undoes this in reverse: unmount, join the loop,
 * destroy FUSE, close the folder.
 */
#include "sim/drel/DrelMount.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/drel/DrelFs.h"

namespace sim::drel {

DrelMount::DrelMount(Options options)
    : options_(std::move(options)),
      channel_(options_.channelSize, std::move(options_.handler)),
      state_(std::make_unique<State>())
{
    state_->channel = &channel_;
    state_->blockSize = options_.blockSize;
}

std::expected<std::unique_ptr<DrelMount>, std::string> DrelMount::mount(Options options)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return std::unexpected(std::string("/dev/fuse is not available: ") + std::strerror(errno));
    // From here on an early return destroys the object, whose destructor closes the folder if it
    // was opened.
    std::unique_ptr<DrelMount> m(new DrelMount(std::move(options)));
    State& st = *m->state_;
    st.root = ::open(m->options_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (st.root < 0)
        return std::unexpected("cannot open " + m->options_.folder + ": " + std::strerror(errno));

    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    fuse_opt_add_arg(&args, "qv-sim-drel");
    fuse_opt_add_arg(&args, "-o");
    fuse_opt_add_arg(&args, "fsname=qvn-volume");
    st.fuse = fuse_new(&args, &drelFsOperations(), sizeof(fuse_operations), &st);
    fuse_opt_free_args(&args);
    if (!st.fuse)
        return std::unexpected(std::string("cannot set up the FUSE file system"));
    if (fuse_mount(st.fuse, m->options_.mountPoint.c_str()) != 0) {
        fuse_destroy(st.fuse);
        // Cleared so that the destructor does not unmount and destroy it again.
        st.fuse = nullptr;
        return std::unexpected("the system refused to mount " + m->options_.mountPoint);
    }
    struct fuse* f = st.fuse;
    st.loop = std::thread([f] { fuse_loop(f); });
    return m;
}

void DrelMount::detach()
{
    // The flag keeps the destructor from unmounting a second time after an explicit detach().
    if (state_->fuse && !state_->detached) {
        fuse_exit(state_->fuse);
        fuse_unmount(state_->fuse);
        state_->detached = true;
    }
}

DrelMount::~DrelMount()
{
    if (state_->fuse) {
        // Unmounting ends the connection once nothing holds the mount, which ends the loop.
        detach();
        if (state_->loop.joinable())
            state_->loop.join();
        fuse_destroy(state_->fuse);
    }
    // Closed last, because the callbacks resolve paths through it until the loop has ended.
    if (state_->root >= 0)
        ::close(state_->root);
}

}  // namespace sim::drel

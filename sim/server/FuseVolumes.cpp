/*
 * Keeps the running FUSE mounts by mount point and takes them down in the background. A mount
 * lives in mounts_ until unmount moves it to the teardown queue and lists its path in retiring_,
 * where it stays until the directory is removed and the mount object released. The destructor must
 * wait for the queue, because the queued work uses this object.
 */
#include "sim/server/FuseVolumes.h"

#include "sim/drel/DrelMount.h"

#include <filesystem>

namespace sim {

namespace fs = std::filesystem;

FuseVolumes::FuseVolumes() = default;

FuseVolumes::~FuseVolumes()
{
    unmountAll();
    wait();
}

std::expected<void, std::string> FuseVolumes::mount(const std::string& folder, const std::string& mountPoint,
                                                     drel::AdminHandler handler)
{
    if (closed_)
        return std::unexpected(std::string("the stand-in is stopping"));
    std::error_code ec;
    // An existing directory also makes this return false, with no error code set, so a mount never
    // covers a folder it did not make.
    if (!fs::create_directory(mountPoint, ec))
        return std::unexpected("cannot make the mount point " + mountPoint + (ec ? ": " + ec.message() : ""));
    auto m = drel::DrelMount::mount({folder, mountPoint, 2u << 20, 0, std::move(handler)});
    if (!m) {
        fs::remove(mountPoint, ec);
        return std::unexpected(m.error());
    }
    mounts_[mountPoint] = std::move(*m);
    return {};
}

void FuseVolumes::unmount(const std::string& mountPoint)
{
    auto it = mounts_.find(mountPoint);
    if (it == mounts_.end())
        return;
    std::shared_ptr<drel::DrelMount> m(std::move(it->second));
    mounts_.erase(it);
    {
        std::lock_guard l(m_);
        retiring_.insert(mountPoint);
    }
    // The volume leaves the file tree at once; the server may have to wait for the last holder
    // of the mount to let go before it stops.
    teardown_.async([this, m, mountPoint]() mutable {
        m->detach();
        std::error_code ec;
        fs::remove(mountPoint, ec);
        // Released before m_ is taken, so a slow stop does not block callers of taken.
        m.reset();
        std::lock_guard l(m_);
        retiring_.erase(mountPoint);
    });
}

bool FuseVolumes::taken(const std::string& mountPoint) const
{
    if (mounts_.count(mountPoint))
        return true;
    std::lock_guard l(m_);
    return retiring_.count(mountPoint) != 0;
}

void FuseVolumes::unmountAll()
{
    closed_ = true;
    std::vector<std::string> points;
    for (const auto& [point, m] : mounts_)
        points.push_back(point);
    // Goes through a copy of the keys, because unmount erases from mounts_.
    for (const auto& p : points)
        unmount(p);
}

void FuseVolumes::wait() { teardown_.sync([] {}); }

}  // namespace sim

#include "foundation/host/KextBundleVersions.h"

#include "foundation/host/AppLog.h"
#include "foundation/host/PropertyList.h"
#include "platform/filemanager/SystemFolders.h"

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <time.h>

namespace quiven {

namespace {

KextBundleVersions readKextBundleVersions(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return {};
    auto plist = parsePropertyList(bytes.str());
    if (!plist) {
        appLog().log(fmt::format("error reading kext plist at {}: {}", path, plist.error().localizedDescription));
        return {};
    }
    if (!plist->is_object())
        return {};
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = plist->find(key);
        if (it == plist->end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    return {text("CFBundleShortVersionString"), text("CFBundleVersion"), text("com.quiven.version")};
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && sameTime(a.st_mtim, b.st_mtim) &&
           sameTime(a.st_ctim, b.st_ctim);
}

// The views ask at every refresh; the file changes only when the driver is installed. A read is
// kept for as long as the file's identity, size and times stay the same, and only when those
// times were older than the read by more than any file system's time step, so that a change
// landing in the same time step as the file's last one is never missed.
struct ReadCache {
    std::mutex mutex;
    std::string path;
    struct stat file {};
    bool valid = false;
    KextBundleVersions versions;
};

ReadCache& readCache()
{
    static auto* cache = new ReadCache;  // never destroyed: a refresh may run during exit
    return *cache;
}

constexpr time_t kTimeStep = 2;

}  // namespace

std::string kextInfoPlistPath()
{
    return platform::filemanager::systemRoot() + "/Library/Extensions/quiven.kext/Contents/Info.plist";
}

KextBundleVersions kextBundleVersions(const std::string& path)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        return readKextBundleVersions(path);
    ReadCache& cache = readCache();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.valid && cache.path == path && sameFile(cache.file, before))
            return cache.versions;
    }
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    KextBundleVersions versions = readKextBundleVersions(path);
    struct stat after {};
    const bool settled = ::stat(path.c_str(), &after) == 0 && sameFile(before, after) &&
                         before.st_mtim.tv_sec + kTimeStep < now.tv_sec && before.st_ctim.tv_sec + kTimeStep < now.tv_sec &&
                         versions != KextBundleVersions{};
    std::lock_guard lock(cache.mutex);
    cache.valid = settled;
    if (settled) {
        cache.path = path;
        cache.file = before;
        cache.versions = versions;
    }
    return versions;
}

}  // namespace quiven

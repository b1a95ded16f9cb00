/*
 * Maps inotify events on folders back to the suite stores whose files they name. The first watch()
 * creates the descriptor and starts the one reading thread; each call records its store by file
 * path. The thread collects the stores named in a batch of events under the shared mutex, then
 * refreshes them after letting it go.
 */
#include "platform/defaults/Watcher.h"

#include "platform/defaults/SuiteStore.h"
#include "platform/oslog/OSLog.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace platform::defaults {

namespace {

struct State {
    std::mutex mutex;
    // Stays -1 until inotify starts, so a later watch() tries again after a failure.
    int fd = -1;
    std::map<int, std::string> folders;                // watch descriptor -> folder
    std::map<std::string, SuiteStore*> stores;         // file path -> store
};

State& state()
{
    static State* s = new State;  // outlives every thread that may still use it at exit
    return *s;
}

void run(int fd)
{
    // Aligned because events are read in place through a cast; one read may return several.
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        std::vector<SuiteStore*> changed;
        {
            State& s = state();
            std::lock_guard lock(s.mutex);
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<struct inotify_event*>(p);
                // Advances before any continue. The length covers the name's padding as well.
                p += sizeof(struct inotify_event) + ev->len;
                // The kernel has dropped this watch, for example because the folder was deleted.
                // Forgetting it lets a later watch() add the folder anew.
                if (ev->mask & IN_IGNORED) {
                    s.folders.erase(ev->wd);
                    continue;
                }
                if (ev->len == 0)
                    continue;
                auto folder = s.folders.find(ev->wd);
                if (folder == s.folders.end())
                    continue;
                // The joined path must be spelled as watch() recorded it. Other files in the
                // folder find no store.
                auto store = s.stores.find(folder->second + "/" + ev->name);
                if (store != s.stores.end() && std::find(changed.begin(), changed.end(), store->second) == changed.end())
                    changed.push_back(store->second);
            }
        }
        // Outside the lock, since an observer that calls watch() would otherwise deadlock.
        for (SuiteStore* store : changed)
            store->refresh();
    }
}

}  // namespace

void Watcher::watch(SuiteStore& store)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.fd < 0) {
        s.fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (s.fd < 0) {
            oslog::Log(oslog::mainBundleIdentifier(), "defaults", "defaults")
                .error(std::string("defaults: no inotify watch, changes of other processes go unobserved: ") +
                       std::strerror(errno));
            return;
        }
        std::thread(run, s.fd).detach();
    }
    const std::string folder = std::filesystem::path(store.file().path()).parent_path().string();
    // Recorded before the folder check, which returns early for a second store in a folder already
    // watched.
    s.stores[store.file().path()] = &store;
    for (const auto& [wd, f] : s.folders)
        if (f == folder)
            return;
    // The folder is watched, not the file: a rename puts a new file at the path, and a watch on
    // the old one would not follow.
    int wd = ::inotify_add_watch(s.fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM);
    if (wd >= 0)
        s.folders[wd] = folder;
    else
        oslog::Log(oslog::mainBundleIdentifier(), "defaults", "defaults")
            .error("defaults: cannot watch " + folder + ": " + std::strerror(errno));
}

}  // namespace platform::defaults

// Temporary folders of a test process, each removed with everything in it when the process
// exits, also when a test failed: what a test leaves in the temporary folder piles up run after
// run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

namespace quiven::test {

// The folders temporaryFolder() made, each removed with everything in it when the process that
// made it exits (a forked child that exits leaves its parent's folders alone).
class MadeFolders {
public:
    static void add(std::string folder)
    {
        MadeFolders& m = made();
        std::lock_guard lock(m.mutex_);
        m.folders_.emplace_back(::getpid(), std::move(folder));
    }

private:
    static MadeFolders& made()
    {
        static MadeFolders* m = [] {
            auto* one = new MadeFolders;  // used until the very end: never destroyed
            std::atexit([] { made().removeAll(); });
            return one;
        }();
        return *m;
    }
    void removeAll()
    {
        std::lock_guard lock(mutex_);
        for (const auto& [owner, folder] : folders_) {
            std::error_code ec;
            if (owner == ::getpid())
                std::filesystem::remove_all(folder, ec);
        }
        folders_.clear();
    }
    std::mutex mutex_;
    std::vector<std::pair<pid_t, std::string>> folders_;
};

// A new folder "<name>-XXXXXX" in the temporary folder, removed when the process exits; the
// process stops when none can be made.
inline std::string temporaryFolder(const std::string& name)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
        std::abort();
    MadeFolders::add(tmpl);
    return tmpl;
}

}  // namespace quiven::test

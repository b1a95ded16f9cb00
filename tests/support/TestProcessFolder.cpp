// Linked into every test program. A death test's child (GoogleTest runs the program again for
// it) dies by design, without destructors or exit handlers, so what it makes in the temporary
// folder would stay: the child makes its temporary files in a folder of its own, "d<parent>-XXXXXX"
// in the temporary folder it was given, named to it by TMPDIR before main() runs, and its parent
// removes every such folder of its children when it exits. Other test processes keep the
// temporary folder they were given (its paths stay short: sockets are made under it).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool isDeathTestChild()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(in)), {});
    return args.find("--gtest_internal_run_death_test") != std::string::npos;
}

// The folders of this process's death-test children, removed when it exits.
void removeChildrenFolders()
{
    static const pid_t owner = ::getpid();
    static const std::string prefix = "d" + std::to_string(owner) + "-";
    std::atexit([] {
        if (::getpid() != owner)
            return;
        std::error_code ec;
        const fs::path under = fs::temp_directory_path(ec);
        if (ec)
            return;
        for (const auto& entry : fs::directory_iterator(under, ec))
            if (entry.path().filename().string().starts_with(prefix))
                fs::remove_all(entry.path(), ec);
    });
}

const bool kDeathTestFolders = [] {
    if (!isDeathTestChild()) {
        removeChildrenFolders();
        return true;
    }
    std::error_code ec;
    const fs::path under = fs::temp_directory_path(ec);
    if (ec)
        return false;
    std::string folder = (under / ("d" + std::to_string(::getppid()) + "-XXXXXX")).string();
    if (!::mkdtemp(folder.data()))
        return false;
    ::setenv("TMPDIR", folder.c_str(), 1);
    return true;
}();

}  // namespace

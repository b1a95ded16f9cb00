// Linked into every test program: the process makes its temporary files in a folder of its own,
// "t-XXXXXX" in the temporary folder it was given, named to it and to its children by TMPDIR
// before main() runs, and removed with everything in it when the process exits, also after a
// failed test. A program's own children, a death test's re-run of the program among them, make
// theirs inside it, so what a child that dies by design leaves goes with its parent's folder. The
// name stays short: sockets are made under it.
#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

const bool kProcessFolder = [] {
    std::error_code ec;
    const std::filesystem::path under = std::filesystem::temp_directory_path(ec);
    if (ec)
        return false;
    std::string folder = (under / "t-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return false;
    ::setenv("TMPDIR", folder.c_str(), 1);
    quiven::test::MadeFolders::add(folder);
    return true;
}();

}  // namespace

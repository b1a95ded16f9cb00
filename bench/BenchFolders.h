// The log and preference folders of one bench run: in the temporary folder and removed when the
// program exits, so that a run (the smoke runs of ./test.sh included) leaves nothing behind.
#pragma once

#include <string>

#include "tests/support/TemporaryFolder.h"

namespace quiven::bench {

inline const std::string& runFolder()
{
    static const std::string folder = quiven::test::temporaryFolder("qv-bench");
    return folder;
}
inline std::string logFolder() { return runFolder() + "/log"; }
inline std::string defaultsFolder() { return runFolder() + "/defaults"; }

}  // namespace quiven::bench

// One defaults folder per test process, under a fresh temporary folder (removed when the process
// exits), set before any defaults object is opened; later calls keep the first.
#pragma once

#include "platform/defaults/Defaults.h"
#include "support/TemporaryFolder.h"

#include <string>

namespace quiven::test {

inline void useTemporaryDefaults(const char* prefix)
{
    static const std::string folder = [prefix] {
        std::string made = temporaryFolder(prefix);
        platform::defaults::Defaults::setDirectory(made + "/defaults");
        return made;
    }();
    (void)folder;
}

}  // namespace quiven::test

// One defaults folder per test process, under a fresh temporary folder, set before any defaults
// object is opened; later calls keep the first.
#pragma once

#include "platform/defaults/Defaults.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace quiven::test {

inline void useTemporaryDefaults(const char* prefix)
{
    static const std::string folder = [prefix] {
        std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        platform::defaults::Defaults::setDirectory(tmpl + "/defaults");
        return tmpl;
    }();
    (void)folder;
}

}  // namespace quiven::test

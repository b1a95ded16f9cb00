// One defaults and log folder per test process, so that test processes run side by side never
// share a suite file. Set before the first use of any defaults object in the process.
#pragma once

#include "platform/defaults/Defaults.h"
#include "platform/oslog/OSLog.h"

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::string& processFolder()
{
    static const std::string folder = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qv-foundation-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        platform::defaults::Defaults::setDirectory(tmpl + "/defaults");
        platform::oslog::setStoreDirectory(tmpl + "/log");
        static const pid_t owner = ::getpid();
        static std::string remove = tmpl;
        std::atexit([] {
            if (::getpid() == owner) {
                std::error_code ec;
                std::filesystem::remove_all(remove, ec);
            }
        });
        return tmpl;
    }();
    return folder;
}

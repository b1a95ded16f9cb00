// One inotify watch per process over the defaults folders in use: a replaced or deleted suite
// file makes its store re-read it and tell its observers. The watch runs on a thread of its own
// that lives as long as the process.
#pragma once

#include <string>

namespace platform::defaults {

class SuiteStore;

class Watcher {
public:
    // Starts watching the folder of the store's file (once per folder); the folder must exist.
    static void watch(SuiteStore& store);
};

}  // namespace platform::defaults

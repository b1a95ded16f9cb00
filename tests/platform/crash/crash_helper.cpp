// A program that starts the crash reporter, writes a log line and then dies of the signal named
// on its command line: "SIGSEGV" by a real fault, the others raised.
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/oslog/OSLog.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // The tests want the report, not a core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    platform::bundle::installMain({"com.quiven.crash-helper", {{"CFBundleShortVersionString", "1.2.3"}}, "", ""});
    platform::oslog::Log("com.quiven.crash-helper", "default").log("helper's last words before the crash");
    platform::crash::start({});
    const char* which = argv[1];
    if (std::strcmp(which, "SIGSEGV") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    const std::pair<const char*, int> raised[] = {{"SIGBUS", SIGBUS}, {"SIGILL", SIGILL}, {"SIGFPE", SIGFPE}, {"SIGABRT", SIGABRT}};
    for (const auto& [name, signal] : raised) {
        if (std::strcmp(which, name) == 0)
            std::raise(signal);
    }
    std::fprintf(stderr, "crash_helper: still alive after %s\n", which);
    return 1;
}

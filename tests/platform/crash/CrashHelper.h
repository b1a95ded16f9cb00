// Runs the crash helper in its own folders and waits for it to end.
#pragma once

#include "support/TestEnv.h"

#include <QtCore/QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace crashtest {

// Application Support and the unified log of the helper and of the test process alike.
struct Folders {
    QTemporaryDir root;
    std::string support() const { return root.filePath("support").toStdString(); }
    std::string log() const { return root.filePath("log").toStdString(); }
    std::string reports() const { return support() + "/quiven/CrashReports"; }
    // Points this process at the folders; children inherit them.
    void use() const
    {
        ::setenv("QUIVEN_APP_SUPPORT_DIR", support().c_str(), 1);
        ::setenv("QUIVEN_LOG_DIR", log().c_str(), 1);
    }
};

struct Ended {
    pid_t pid = -1;
    int status = 0;
};

// The helper program, from ctest's environment.
inline std::string helperPath()
{
    return quiven::test::requiredEnv("CRASH_HELPER");
}

// Starts the helper with the signal's name and waits for it; pid -1 when it could not start.
inline Ended runHelper(const std::string& signalName)
{
    Ended ended;
    std::string program = helperPath();
    std::vector<char*> argv = {program.data(), const_cast<char*>(signalName.c_str()), nullptr};
    if (::posix_spawn(&ended.pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return {};
    while (::waitpid(ended.pid, &ended.status, 0) < 0) {
        if (errno != EINTR)
            return {};
    }
    return ended;
}

}  // namespace crashtest

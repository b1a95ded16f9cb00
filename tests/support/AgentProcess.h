// `vorcast-service` started as the service manager starts it: its listening socket handed over
// as descriptor 3, its output to a file; ended with SIGTERM when the test is done.
#pragma once

#include "support/ParentDeath.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace quiven::test {

struct AgentProcess {
    pid_t pid = -1;
    std::string outputFile;
    void start(const std::string& exe, int socket, const std::string& output)
    {
        outputFile = output;
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            dieWithParent(parent);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::dup2(socket, 3);
            ::fcntl(3, F_SETFD, 0);
            const std::string pidText = std::to_string(::getpid());
            ::setenv("LISTEN_PID", pidText.c_str(), 1);
            ::setenv("LISTEN_FDS", "1", 1);
            ::execl(exe.c_str(), exe.c_str(), "-cloud", "development", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    std::string output() const
    {
        std::ifstream in(outputFile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    ~AgentProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
};

}  // namespace quiven::test

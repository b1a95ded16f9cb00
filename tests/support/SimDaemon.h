// The stand-in daemon as a program in tests: a command line run to its end with its output, and
// `quiven-sim serve` started in a child process of the test.
#pragma once

#include "support/ParentDeath.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quiven::test {

struct CommandOutput {
    int status = -1;  // the exit status; -1 when it did not exit
    std::string text;  // standard output
};

// Runs the command line through the shell and waits for its end.
inline CommandOutput runCommand(const std::string& command)
{
    CommandOutput out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.text.append(buf.data(), n);
    const int status = ::pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// `EXE serve ARGS...` in a child process, with this process's environment ($QUIVEN_SIM_SOCKET,
// $QUIVEN_SIM_ROOT, $QUIVEN_LOG_DIR). Ended with SIGTERM when the test has not waited for it.
class SimDaemon {
public:
    SimDaemon() = default;
    SimDaemon(const SimDaemon&) = delete;
    SimDaemon& operator=(const SimDaemon&) = delete;
    ~SimDaemon() { stop(); }

    // Returns the first line the daemon printed, once it has printed it (it says there where it
    // listens); empty when it ended first.
    std::string start(const std::string& exe, const std::vector<std::string>& args)
    {
        int out[2];
        if (::pipe(out) != 0)
            return {};
        std::vector<std::string> all = {exe, "serve"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            dieWithParent(parent);
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        return line;
    }
    // Waits for the daemon's end: its wait status, or -1 when it was not running.
    int wait()
    {
        int status = -1;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) != pid_)
            status = -1;
        pid_ = -1;
        return status;
    }
    // Asks a running daemon to end (SIGTERM) and waits for it.
    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait();
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace quiven::test

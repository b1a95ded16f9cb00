// A program started by a test with its standard output and error going to files, so that it
// never waits on a full pipe; stopped with SIGTERM (then SIGKILL) when the test is done with it, and
// sent SIGTERM when the test process ends without stopping it.
#pragma once

#include "support/ParentDeath.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quiven::test {

class Spawned {
public:
    Spawned() = default;
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;
    ~Spawned() { stop(); }

    // Starts argv[0] (looked up in PATH) with these variables added to this process's
    // environment, in the folder `cwd` (this one when empty); `keep` is a descriptor the child
    // keeps open (or -1). False when it cannot start.
    bool start(std::vector<std::string> argv, const std::vector<std::pair<std::string, std::string>>& env,
               const std::string& out, const std::string& err, int keep = -1, const std::string& cwd = "")
    {
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            // Ends with the test, also when the test crashes before its destructors run.
            dieWithParent(parent);
            for (const auto& [name, value] : env)
                ::setenv(name.c_str(), value.c_str(), 1);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
                ::_exit(126);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            const int e = err == out ? o : ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            const int devnull = ::open("/dev/null", O_RDONLY);
            ::dup2(devnull, 0);
            // Nothing else of the test's descriptors goes along.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != keep)
                    ::close(fd);
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        return true;
    }
    bool running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    // SIGTERM, and the end awaited for as long as `limit`: the wait status, or none when the
    // program runs on (stop() then ends it).
    std::optional<int> terminate(std::chrono::milliseconds limit)
    {
        if (pid_ <= 0)
            return std::nullopt;
        ::kill(pid_, SIGTERM);
        int status = 0;
        if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit))
            return std::nullopt;
        pid_ = -1;
        return status;
    }
    // SIGTERM, and SIGKILL after ten seconds without an end.
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        const bool ended = waitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(10),
                                     std::chrono::milliseconds(20));
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace quiven::test

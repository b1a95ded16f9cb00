// Runs the defaults helper program as a child process and reads its output lines.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/TestEnv.h"

extern char** environ;

// Owns one child and the read end of its stdout pipe. If the pipe or the spawn fails, pid_ stays
// -1, started() is false and wait() returns -1.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> args)
    {
        args.insert(args.begin(), quiven::test::requiredEnv("DEFAULTS_HELPER"));
        int fds[2];
        // Both pipe ends close on exec. The copy that dup2 makes on the child's stdout does not
        // carry that flag, so it is the one end the program keeps.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        // The parent's write end has to be closed too: while it is open, read() cannot report end
        // of file after the child exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~ChildProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (out_ >= 0)
            ::close(out_);
    }

    bool started() const { return pid_ > 0; }

    // The next output line, or none when the child ends or stays silent for the timeout.
    std::optional<std::string> readLine(std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // One read may bring several lines, so the buffer is searched before polling again. An
            // unterminated last line stays in it and is not returned.
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buf[256];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    // The exit code, or -1 when the child did not exit normally.
    int wait()
    {
        if (pid_ <= 0)
            return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Forgetting the reaped pid makes a second wait() return -1 and keeps the destructor from
        // killing a process that has since been given the same number.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

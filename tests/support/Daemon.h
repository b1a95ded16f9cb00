// A program started with its output on pipes, its first line read at once (where the daemons
// print where they listen); one that a failed test leaves running is stopped when it goes. And
// the output of a command run through the shell.
#pragma once

#include "support/ParentDeath.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace quiven::test {

struct Daemon {
    pid_t pid = -1;
    int out = -1, err = -1;
    std::string first, rest, errors;

    ~Daemon()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            finish();
        }
    }

    void start(std::vector<std::string> argv)
    {
        int o[2], e[2];
        ASSERT_EQ(::pipe(o), 0);
        ASSERT_EQ(::pipe(e), 0);
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            dieWithParent(parent);
            ::dup2(o[1], 1);
            ::dup2(e[1], 2);
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(o[1]);
        ::close(e[1]);
        out = o[0];
        err = e[0];
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n')
            first += c;
    }
    // Waits for the end and returns the exit status; the rest of both outputs is kept.
    int finish()
    {
        auto drain = [](int fd, std::string& into) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                into.append(buf, static_cast<size_t>(n));
            ::close(fd);
        };
        drain(out, rest);
        drain(err, errors);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

inline std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while (p && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    if (p)
        ::pclose(p);
    return out;
}

}  // namespace quiven::test
